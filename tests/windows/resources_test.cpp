// The Windows resources of every delivered program, read back through the
// system's own calls: the manifest as the loader takes it (an activation
// context made from the .exe, which fails on a manifest the loader would
// refuse) and as text, and the version information as Explorer reads it
// (GetFileVersionInfoW, VerQueryValueW).
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"
#include "winpath.h"

namespace {

// The delivered programs' names, as the build lists them.
std::vector<std::string> deliveredPrograms()
{
    std::vector<std::string> names;
    std::stringstream list(SUITE_PROGRAM_LIST);
    std::string name;
    while (std::getline(list, name, ','))
        names.push_back(name);
    return names;
}

// The manifest resource (type 24, RT_MANIFEST, number 1) of the .exe at
// path, or "" when it has none.
std::string manifestOf(const std::wstring &path)
{
    HMODULE exe = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (exe == nullptr)
        return "";
    std::string text;
    HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found ? LoadResource(exe, found) : nullptr;
    const char *bytes = loaded ? (const char *)LockResource(loaded) : nullptr;
    if (bytes != nullptr)
        text.assign(bytes, SizeofResource(exe, found));
    FreeLibrary(exe);
    return text;
}

// One value of the version information's string table for the language
// block (for example "080404b0"), or L"" when there is none.
std::wstring versionString(const std::vector<char> &info, const wchar_t *block, const wchar_t *name)
{
    std::wstring key = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
    void *value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &len) || value == nullptr || len == 0)
        return L"";
    return std::wstring((const wchar_t *)value, wcsnlen((const wchar_t *)value, len));
}

TEST(Resources, EveryDeliveredProgramCarriesItsManifest)
{
    // Windows 7, 8, 8.1, 10 and 11.
    static const char *const SUPPORTED[] = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
    std::vector<std::string> programs = deliveredPrograms();
    ASSERT_FALSE(programs.empty());
    for (const std::string &name : programs) {
        SCOPED_TRACE(name);
        std::wstring path = widen(deliveredPath(name));
        std::string manifest = manifestOf(path);
        ASSERT_FALSE(manifest.empty()) << "no manifest";
        EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                                "true</longPathAware>"),
                  std::string::npos);
        EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
                  std::string::npos);
        for (const char *os : SUPPORTED)
            EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
        EXPECT_EQ(manifest.find("activeCodePage"), std::string::npos) << "the ANSI code page stays the user's";

        // The loader builds an activation context from the same resource
        // when the program starts; a manifest it cannot read stops the start.
        ACTCTXW context;
        ZeroMemory(&context, sizeof context);
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = path.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        HANDLE made = CreateActCtxW(&context);
        EXPECT_NE(made, INVALID_HANDLE_VALUE) << "the manifest is refused: error " << GetLastError();
        if (made != INVALID_HANDLE_VALUE)
            ReleaseActCtx(made);
    }
}

TEST(Resources, EveryDeliveredProgramCarriesThePackageVersion)
{
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(sscanf(SUITE_VERSION_TEXT, "%u.%u.%u", &major, &minor, &patch), 3);
    std::wstring version = widen(SUITE_VERSION_TEXT);
    for (const std::string &name : deliveredPrograms()) {
        SCOPED_TRACE(name);
        std::wstring path = widen(deliveredPath(name));
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version information";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", (void **)&fixed, &len));
        ASSERT_GE(len, sizeof *fixed);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
        EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
        EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);

        // The Chinese table is read back in UTF-16 as written in UTF-8.
        struct Block {
            const wchar_t *name;    // the table's language and character set
            const wchar_t *product; // its product name
        };
        static const Block BLOCKS[] = {{L"080404b0", L"worksdesk 与配套程序"},
                                       {L"040904b0", L"worksdesk and its companions"}};
        for (const Block &b : BLOCKS) {
            SCOPED_TRACE(narrow(b.name));
            EXPECT_EQ(versionString(info, b.name, L"ProductName"), b.product);
            EXPECT_EQ(versionString(info, b.name, L"ProductVersion"), version);
            EXPECT_EQ(versionString(info, b.name, L"FileVersion"), version);
            EXPECT_EQ(versionString(info, b.name, L"OriginalFilename"), widen(name) + L".exe");
            EXPECT_FALSE(versionString(info, b.name, L"FileDescription").empty());
        }
    }
}

} // namespace
