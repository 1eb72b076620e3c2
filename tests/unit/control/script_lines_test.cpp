// The script's text layer: lines, the '=' split, %NAME% expansion, fields
// and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/script_lines.h"

namespace mv {
namespace {

// Script text held in memory is fed to the reader, the expander and the field splitter, and what
// they leave in fixed char buffers is compared as std::string. A ScriptReader keeps its place
// between calls, so consecutive reads on one reader continue through the text. It is given a
// pointer and a size, so the string behind it has to outlive it. Tests that expand names pass
// table_lookup together with the address of a map, which comes back as the context argument.
std::vector<std::string> lines_of(const std::string& text) {
    ScriptReader r{text.data(), text.size(), 0};
    std::vector<std::string> out;
    char line[kScriptLineSize];
    while (read_script_line(r, line)) out.push_back(line);
    return out;
}

TEST(ScriptLines, LineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},     // CR, LF, a last line without an end
        {"a\r", {"a"}},                   // a lone CR at the end ends cleanly
        {"a\n\r\nb", {"a", "", "b"}},     // LF then CR LF: one empty line between
        {"a\r\rb", {"a", "", "b"}},
        {"", {}},
        {"\n", {""}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a NUL ends the text
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << c.text;
}

TEST(ScriptLines, OverlongLineIsCutAndTheNextLineStillRead) {
    std::string text(10000, 'x');
    text += "\nnext";
    std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    // One byte of the buffer goes to the ending NUL. The rest of the 10000 characters must still
    // be consumed, or they would come back as further lines and the count would not be 2.
    EXPECT_EQ(lines[0], std::string(kScriptLineSize - 1, 'x'));
    EXPECT_EQ(lines[1], "next");
}

// Returning false leaves the reference in the text as written, while a name with an empty value
// returns true and so disappears. snprintf cuts the value to capacity - 1 characters and ends it
// with a NUL.
bool table_lookup(const char* name, char* out, uint32_t capacity, void* context) {
    auto* vars = static_cast<std::map<std::string, std::string>*>(context);
    auto it = vars->find(name);
    if (it == vars->end()) return false;
    std::snprintf(out, capacity, "%s", it->second.c_str());
    return true;
}

TEST(ScriptLines, Expansion) {
    std::map<std::string, std::string> vars{{"TEMP", "C:\\Tmp"}, {"A", "1"}, {"EMPTY", ""}};
    struct Case {
        const char* in;
        const char* out;
    };
    // A set name uses up both of its '%' signs, so in "%A%%A%" the second reference starts at the
    // third sign. A '%' without a partner, or a pair with no name between, is copied unchanged.
    const Case cases[] = {
        {"%TEMP%\\x", "C:\\Tmp\\x"},
        {"%A%%A%", "11"},
        {"%UNSET%", "%UNSET%"},
        {"%UNSET%A%", "%UNSET1"},  // the closing '%' of an unset name can open the next one
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%EMPTY%b", "ab"},
        {"no references", "no references"},
    };
    for (const Case& c : cases) {
        char out[kScriptLineSize];
        expand_variables(c.in, out, sizeof out, table_lookup, &vars);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(ScriptLines, ExpansionIsBounded) {
    std::map<std::string, std::string> vars{{"BIG", std::string(3000, 'b')}};
    char out[kScriptLineSize];
    expand_variables("%BIG%%BIG%%BIG%", out, sizeof out, table_lookup, &vars);
    // The three values come to 9000 characters, more than the buffer takes, so the output must
    // fill it exactly up to the NUL.
    EXPECT_EQ(std::strlen(out), kScriptLineSize - 1);
    char small[8];
    expand_variables("%BIG%", small, sizeof small, table_lookup, &vars);
    EXPECT_STREQ(small, "bbbbbbb");
}

// Calls split_field a fixed kScriptFields times without looking for the end of the value. Once the
// value is used up, each further call must give an empty field and a pointer that can be passed in
// again.
std::vector<std::string> fields_of(const char* value) {
    std::vector<std::string> out;
    const char* rest = value;
    char field[kScriptLineSize];
    for (int i = 0; i < kScriptFields; ++i) {
        rest = split_field(rest, field);
        out.push_back(field);
    }
    return out;
}

TEST(ScriptLines, FieldSplitting) {
    struct Case {
        const char* value;
        std::vector<std::string> fields;
    };
    // A doubled quote gives one quote character, inside quotes or in the middle of a field, but at
    // the start of a field it is an empty quoted text. In the "say" case the last three quotes are
    // therefore one character and the closing quote. Quotes that open in mid-field are removed and
    // still protect a comma, as in the last case.
    const Case cases[] = {
        {"a, b", {"a", "b", "", "", "", "", ""}},
        {"a,\t  b,c", {"a", "b", "c", "", "", "", ""}},
        {"\"x, y\",z", {"x, y", "z", "", "", "", "", ""}},   // a comma inside quotes stays
        {"\"say \"\"hi\"\"\"", {"say \"hi\"", "", "", "", "", "", ""}},
        {"a\"\"b", {"a\"b", "", "", "", "", "", ""}},
        {"\"\",b", {"", "b", "", "", "", "", ""}},           // an empty quoted field
        {"\"\"", {"", "", "", "", "", "", ""}},
        {"\"open, x", {"\"open", "x", "", "", "", "", ""}},  // a quote without a partner is a character
        {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6", "7"}},  // the seventh field: "terminal"
        {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6", "7"}},  // an eighth is dropped
        {"", {"", "", "", "", "", "", ""}},
        {"a,", {"a", "", "", "", "", "", ""}},
        {"p\"a,b\"q, r", {"pa,bq", "r", "", "", "", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(fields_of(c.value), c.fields) << c.value;
}

TEST(ScriptLines, CommandSplitsAtTheFirstEquals) {
    std::map<std::string, std::string> vars{{"TEMP", "/t"}};
    std::string text = "Path=%TEMP%\\a=b\nText\nSilent =1\n";
    ScriptReader r{text.data(), text.size(), 0};
    auto cmd = std::make_unique<ScriptCommand>();
    ASSERT_TRUE(read_script_command(r, *cmd, table_lookup, &vars));
    EXPECT_STREQ(cmd->keyword, "Path");
    EXPECT_TRUE(cmd->had_equals);
    EXPECT_STREQ(cmd->value, "/t\\a=b");
    ASSERT_TRUE(read_script_command(r, *cmd, table_lookup, &vars));
    EXPECT_STREQ(cmd->keyword, "Text");
    EXPECT_FALSE(cmd->had_equals);
    // The same ScriptCommand is read into again, so the value of the "Path" line must not survive
    // here. With an empty value, had_equals is what tells "Text" from "Text=".
    EXPECT_STREQ(cmd->value, "");
    ASSERT_TRUE(read_script_command(r, *cmd, table_lookup, &vars));
    EXPECT_STREQ(cmd->keyword, "Silent ");  // not trimmed
    EXPECT_FALSE(read_script_command(r, *cmd, table_lookup, &vars));
}

// Fields are cut from the line as written, then expanded: a value holding a
// quote, a comma or a line end stays inside its own field.
TEST(ScriptLines, FieldsAreSplitBeforeTheyAreExpanded) {
    std::map<std::string, std::string> vars{{"Q", "a\",b"}, {"C", "x, y"}, {"N", "one\ntwo"}};
    // Expanding first would let the comma in C make two fields and move all later ones by one
    // place. Here the fourth field is cut as %Q%, its quotes already removed, and only then
    // becomes a",b.
    std::string text = "Shortcut=P,prog,%C%,\"%Q%\",%N%,icon\n";
    ScriptReader r{text.data(), text.size(), 0};
    auto cmd = std::make_unique<ScriptCommand>();
    ASSERT_TRUE(read_script_command(r, *cmd, table_lookup, &vars));
    std::vector<std::string> fields(cmd->field, cmd->field + kScriptFields);
    EXPECT_EQ(fields, (std::vector<std::string>{"P", "prog", "x, y", "a\",b", "one\ntwo", "icon", ""}));
    EXPECT_STREQ(cmd->value, "P,prog,x, y,\"a\",b\",one\ntwo,icon");  // the value is expanded whole
}

// Reads the first line so that the reader stands where a block begins. The returned size must
// match strlen, which also shows that the block ends with a NUL. The return statement copies the
// text into a string before the buffer is freed.
std::string block_after_first_line(const std::string& text) {
    ScriptReader r{text.data(), text.size(), 0};
    char line[kScriptLineSize];
    read_script_line(r, line);
    std::unique_ptr<char[]> block(new char[kScriptBlockSize]);
    size_t n = read_script_block(r, block.get());
    EXPECT_EQ(n, std::strlen(block.get()));
    return block.get();
}

TEST(ScriptLines, Blocks) {
    struct Case {
        std::string text;
        std::string block;
    };
    // Any line that starts with '}' closes the block, even "}x", and what follows it is left out.
    // Leading spaces stay, each line gets CR LF whatever end it had, and %TEMP% remains because
    // read_script_block is given no lookup.
    const Case cases[] = {
        {"Text\n{\nA  \n %TEMP% \n}\nB\n", "A\r\n %TEMP%\r\n"},  // literal, trailing spaces cut
        {"Text\n{\n{\nA\n{\n}\n", "A\r\n{\r\n"},                  // '{' skipped only before the first line
        {"Text\nA\nB", "A\r\nB\r\n"},                             // never closed: runs to the end
        {"Text\n}\nA\n", ""},
        {"Text", ""},
        {"Text\n{\n}x\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(block_after_first_line(c.text), c.block) << c.text;
}

TEST(ScriptLines, BlockIsBoundedToWholeLines) {
    std::string text = "Text\n";
    std::string line(1000, 'y');
    for (int i = 0; i < 200; ++i) text += line + "\n";
    std::string block = block_after_first_line(text);
    EXPECT_LT(block.size(), kScriptBlockSize);
    EXPECT_EQ(block.size() % (line.size() + 2), 0u);
    // Each line takes 1002 bytes with its CR LF, and one byte is kept for the NUL. A line that no
    // longer fits is dropped whole, so the count is the rounded-down quotient.
    EXPECT_EQ(block.size() / (line.size() + 2), (kScriptBlockSize - 1) / (line.size() + 2));
}

}  // namespace
}  // namespace mv
