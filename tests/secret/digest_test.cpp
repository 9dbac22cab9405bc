// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 against published vectors
// (FIPS 180-4 examples, RFC 4231, RFC 7914 and the common PBKDF2 set).
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "digest.h"
#include "login.h"

// Puts the high four bits of each byte first, so 0x0f becomes "0f" and the text always has two
// digits per byte, in the lowercase form the expected strings use.
static std::string hex(const uint8_t *bytes, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

static std::string sha(const std::string &msg)
{
    uint8_t out[SHA256_LEN];
    sha256(msg.data(), msg.size(), out);
    return hex(out, sizeof out);
}

TEST(Sha256, PublishedVectors)
{
    EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks of 64, so this checks the state carried over many
    // blocks, with the padding in a block of its own.
    EXPECT_EQ(sha(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Lengths around the padding boundary.
    EXPECT_EQ(sha(std::string(55, 'a')), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    // Padding needs one marker byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly,
    // while 56 spills into a second. At 64 the message fills its block and the padding takes
    // another.
    EXPECT_EQ(sha(std::string(56, 'a')), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(sha(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(HmacSha256, Rfc4231Vectors)
{
    // Keys of 20 and 4 bytes are shorter than the 64-byte block and get padded with zeros; the
    // 131-byte key has to be hashed down first.
    struct { std::string key, msg, mac; } cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto &c : cases) {
        uint8_t out[SHA256_LEN];
        hmacSha256(c.key.data(), c.key.size(), c.msg.data(), c.msg.size(), out);
        EXPECT_EQ(hex(out, sizeof out), c.mac) << c.msg;
    }
}

TEST(Pbkdf2Sha256, PublishedVectors)
{
    // Output comes in 32-byte blocks, so a length of 40 takes one whole block and 8 bytes of a
    // second, and 64 takes two whole ones. A longer case would also need a larger out buffer
    // below.
    struct { std::string pwd, salt; uint32_t rounds; size_t len; std::string dk; } cases[] = {
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    };
    for (const auto &c : cases) {
        uint8_t out[64];
        pbkdf2Sha256(c.pwd.data(), c.pwd.size(), c.salt.data(), c.salt.size(), c.rounds, out, c.len);
        EXPECT_EQ(hex(out, c.len), c.dk) << c.pwd << " " << c.rounds;
    }
}

TEST(Login, MatchesOnlyTheExactPassword)
{
    uint8_t salt[PWD_SALT_LEN] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t digest[SHA256_LEN];
    // The length 6 leaves out the terminating NUL, so the digest covers the characters alone.
    pbkdf2Sha256("k7095#", 6, salt, sizeof salt, PWD_ITERATIONS, digest, sizeof digest);
    EXPECT_EQ(pwdMatches("k7095#", salt, digest, PWD_ITERATIONS), 1);
    // Each entry is a near miss: nothing at all, one character short, one too many, another case,
    // a leading space, and a backspace that must count as an ordinary character.
    for (const char *wrong : {"", "k7095", "k7095#x", "K7095#", " k7095#", "k7095\b#"})
        EXPECT_EQ(pwdMatches(wrong, salt, digest, PWD_ITERATIONS), 0) << wrong;
    EXPECT_EQ(pwdMatches("k7095#", salt, digest, PWD_ITERATIONS - 1), 0) << "the rounds are part of the digest";
    // Equality gives 1 here, the reverse of memcmp, where it gives 0.
    EXPECT_EQ(secretEqual("abcd", "abcd", 4), 1);
    EXPECT_EQ(secretEqual("abcd", "abce", 4), 0);
    char buf[8] = "secret";
    secretWipe(buf, sizeof buf);
    // All eight bytes are compared, so the wipe must clear the text without stopping short of the
    // given size.
    EXPECT_EQ(memcmp(buf, "\0\0\0\0\0\0\0\0", 8), 0);
}
