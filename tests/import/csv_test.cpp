// The CSV reader on tables of texts: fields, quotes, line ends, row
// numbers, and each way a quote can be wrong.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv.h"

namespace {

// Each test hands a whole text to readAll, which drives the reader from csvBegin through repeated
// csvNext calls to csvEnd and copies the records into a Read for comparison with the expected
// values. The vectors of a Read run in parallel, so one index picks a record's fields, row number
// and problem. A record with a broken quote still comes back with its fields, so problems are kept
// per record and do not end the loop.
typedef std::vector<std::vector<std::string>> Records;

struct Read {
    Records records;
    std::vector<unsigned int> rows;
    std::vector<int> problems;      // each record's CSV_ problem
    std::vector<size_t> problemFields;
};

Read readAll(const std::string &text)
{
    Read r;
    csvReader reader;
    csvBegin(&reader, (const unsigned char *)text.data(), text.size());
    csvRecord rec;
    int got;
    while ((got = csvNext(&reader, &rec)) == 1) {
        std::vector<std::string> fields;
        // A field is a start and a length within pBytes, so it is copied by length before the next
        // csvNext call fills rec again.
        for (size_t f = 0; f < rec.nFields; ++f)
            fields.emplace_back((const char *)rec.pBytes + rec.pFields[f].nStart, rec.pFields[f].nLen);
        r.records.push_back(fields);
        r.rows.push_back(rec.uRow);
        r.problems.push_back(rec.nProblem);
        r.problemFields.push_back(rec.nProblemField);
    }
    // Any result but 1 ends the loop; only 0 is the normal end of the text.
    EXPECT_EQ(0, got);
    csvEnd(&reader);
    return r;
}

struct GoodCase {
    const char *what;
    std::string text;
    Records expected;
};

TEST(CsvReader, FieldsQuotesAndLineEnds)
{
    // A final line end starts no further record: "a,b\nc,d\n" and "a,b\nc,d" both give two. An
    // empty line gives a record, but an empty text gives none.
    const std::vector<GoodCase> cases = {
        {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a lone CR", "a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"no line end at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"empty fields", ",a,,\n", {{"", "a", "", ""}}},
        {"an empty line is one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"a comma inside quotes", "\"a,b\",c\n", {{"a,b", "c"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
        {"a line break inside quotes", "\"one\ntwo\",x\r\n\"3\r\n4\",y\n", {{"one\ntwo", "x"}, {"3\r\n4", "y"}}},
        {"an empty quoted field", "\"\",\"\"\n", {{"", ""}}},
        {"spaces are kept", " a , b \n", {{" a ", " b "}}},
        {"UTF-8 and GBK bytes pass", u8"星空,夜\n", {{u8"星空", u8"夜"}}},
        {"nothing at all", "", {}},
    };
    for (const GoodCase &c : cases) {
        Read r = readAll(c.text);
        EXPECT_EQ(c.expected, r.records) << c.what;
        for (size_t i = 0; i < r.problems.size(); ++i)
            EXPECT_EQ(CSV_FINE, r.problems[i]) << c.what;
    }
}

TEST(CsvReader, RowsCountRecordsNotLines)
{
    // The quoted field spans three lines yet counts as row 2, and the empty line is row 3, so "d"
    // on the sixth line is row 4.
    Read r = readAll("h\n\"a\nb\nc\"\n\nd\n");
    ASSERT_EQ(4u, r.records.size());
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4}), r.rows);
    EXPECT_EQ("d", r.records[3][0]);
}

struct BadCase {
    const char *what;
    std::string text;
    size_t record;   // the record with the problem
    int problem;
    size_t field;
    std::vector<std::string> fields; // what that record holds
    size_t records;  // records in all
};

TEST(CsvReader, BrokenQuotesAreToldWithTheirField)
{
    // In the last case field 1 has text after its closing quote too, but the record keeps the
    // problem of field 0, and field 1 still reads "cd".
    const std::vector<BadCase> cases = {
        {"a quote never closed swallows the rest", "a,b\nc,\"d\ne,f\n", 1, CSV_UNCLOSED, 1, {"c", "d\ne,f\n"}, 2},
        {"text after a closing quote", "\"ab\"c,d\nx\n", 0, CSV_AFTER_QUOTE, 0, {"abc", "d"}, 2},
        {"a quote inside an unquoted field", "a,b\"c\nx\n", 0, CSV_BARE_QUOTE, 1, {"a", "b\"c"}, 2},
        {"the first problem of a record counts", "a\"b,\"c\"d\n", 0, CSV_BARE_QUOTE, 0, {"a\"b", "cd"}, 1},
    };
    for (const BadCase &c : cases) {
        Read r = readAll(c.text);
        // Stops the test on a wrong count, since c.record indexes the vectors below.
        ASSERT_EQ(c.records, r.records.size()) << c.what;
        EXPECT_EQ(c.problem, r.problems[c.record]) << c.what;
        EXPECT_EQ(c.field, r.problemFields[c.record]) << c.what;
        EXPECT_EQ(c.fields, r.records[c.record]) << c.what;
        for (size_t i = 0; i < r.records.size(); ++i) {
            if (i != c.record) {
                EXPECT_EQ(CSV_FINE, r.problems[i]) << c.what << ", record " << i;
            }
        }
    }
}

TEST(CsvReader, ALongFieldAndManyFields)
{
    std::string longField(200000, 'x');
    std::string many;
    // No comma goes before the first "f", as it would add an empty field and make 1001.
    for (int i = 0; i < 1000; ++i)
        many += i > 0 ? ",f" : "f";
    Read r = readAll("\"" + longField + "\"\n" + many + "\n");
    ASSERT_EQ(2u, r.records.size());
    EXPECT_EQ(longField, r.records[0][0]);
    EXPECT_EQ(1000u, r.records[1].size());
}

} // namespace
