/*
 * Tests parse_sidecar_event, which turns one line of engine output into a SidecarEvent or an error
 * text. A message is a JSON object with an event string, optional members that are strings or
 * null, and a code of any JSON value, or an array giving the same fields by position with the
 * event first, at most seven. Each valid and invalid case also runs through
 * detail::parse_with_json_reader, and both must give the same result, keeping the fast path and
 * the general reader in step. Error texts must read plainly and carry no raw library exception
 * prefix.
 */
#include "sidecar/sidecar_event.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mekado::sidecar {
namespace {

using nlohmann::json;

// line is one raw output line; event is what both parsers must yield from it.
struct ValidCase {
  const char* name;
  std::string line;
  SidecarEvent event;
};

// Cases print as their names in test listings.
void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class ValidMessage : public ::testing::TestWithParam<ValidCase> {};

// Flat objects of plain strings take a fast path; the JSON reader alone must read every line the same.
TEST_P(ValidMessage, Parses) {
  const auto parsed = parse_sidecar_event(GetParam().line);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, GetParam().event);
  // The general reader must agree on every valid line, including those the fast path takes.
  const auto general = detail::parse_with_json_reader(GetParam().line);
  ASSERT_TRUE(general) << general.error();
  EXPECT_EQ(*general, GetParam().event);
}

// null means absent for each optional member, code keeps any JSON value, and unknown members are
// skipped whatever they hold; in array form the positions are event, url, open, code, log, detail,
// data_dir, so ["exit",null,null,4,null,"why"] gives code 4 and detail why.
INSTANTIATE_TEST_SUITE_P(
    SidecarEvent, ValidMessage,
    ::testing::Values(
        ValidCase{"ObjectWithOnlyEvent", R"({"event":"ready"})", {.event = "ready"}},
        ValidCase{"ObjectWithEveryField",
                  R"({"event":"ready","url":"http://127.0.0.1:3000/","open":"http://127.0.0.1:3000/x",)"
                  R"("code":"c","log":"/tmp/e.log","detail":"d","data_dir":"/data"})",
                  {.event = "ready",
                   .url = "http://127.0.0.1:3000/",
                   .open = "http://127.0.0.1:3000/x",
                   .code = json("c"),
                   .log = "/tmp/e.log",
                   .detail = "d",
                   .data_dir = "/data"}},
        ValidCase{"MembersInAnyOrder", R"({"detail":"d","event":"exit"})", {.event = "exit", .detail = "d"}},
        ValidCase{"EventIsCaseSensitiveText", R"({"event":"READY"})", {.event = "READY"}},
        ValidCase{"EmptyEvent", R"({"event":""})", {.event = ""}},
        ValidCase{"ExtraMemberIgnored", R"({"event":"ready","version":3})", {.event = "ready"}},
        ValidCase{"ExtraMembersOfEveryKindIgnored",
                  R"({"a":null,"b":[1,{"c":2}],"d":{"e":{"f":[]}},"event":"x","g":true,"h":-1.5e3})",
                  {.event = "x"}},
        ValidCase{"RepeatedNamesInsideAnIgnoredMember",
                  R"({"event":"x","extra":{"url":1,"url":2,"event":3}})",
                  {.event = "x"}},
        ValidCase{"NullIsAbsent",
                  R"({"event":"ready","url":null,"open":null,"code":null,"log":null,)"
                  R"("detail":null,"data_dir":null})",
                  {.event = "ready"}},
        ValidCase{"CodeString",
                  R"({"event":"failed","code":"timeout"})",
                  {.event = "failed", .code = json("timeout")}},
        ValidCase{"CodeInteger", R"({"event":"exit","code":3})", {.event = "exit", .code = json(3)}},
        ValidCase{"CodeNegative", R"({"event":"exit","code":-7})", {.event = "exit", .code = json(-7)}},
        ValidCase{"CodeFloat", R"({"event":"exit","code":2.5})", {.event = "exit", .code = json(2.5)}},
        ValidCase{"CodeBoolean", R"({"event":"exit","code":false})", {.event = "exit", .code = json(false)}},
        ValidCase{"CodeArray",
                  R"({"event":"exit","code":[1,"a",[null]]})",
                  {.event = "exit", .code = json::parse(R"([1,"a",[null]])")}},
        ValidCase{"CodeObject",
                  R"({"event":"exit","code":{"a":{"b":[1,{"c":true}]},"d":null}})",
                  {.event = "exit", .code = json::parse(R"({"a":{"b":[1,{"c":true}]},"d":null})")}},
        ValidCase{"JsonWhiteSpaceEverywhere", " {\t\"event\"\r:\n\"x\" , \"url\" : null\t} ", {.event = "x"}},
        ValidCase{"NonAsciiText",
                  "{\"event\":\"x\",\"detail\":\"g\xC3\xBCn \xE2\x82\xAC\"}",
                  {.event = "x", .detail = "g\xC3\xBCn \xE2\x82\xAC"}},
        ValidCase{"JsonWhiteSpaceAround", " \t\r\n{ \"event\" : \"ready\" }\n\t ", {.event = "ready"}},
        ValidCase{"EscapesDecoded",
                  R"({"event":"r\u00e9ady","detail":"a\"b\n\ud83d\ude00"})",
                  {.event = "r\xC3\xA9"
                            "ady",
                   .detail = "a\"b\n\xF0\x9F\x98\x80"}},
        ValidCase{"ArrayWithOnlyEvent", R"(["ready"])", {.event = "ready"}},
        ValidCase{"ArrayWithSevenElements",
                  R"(["ready","u","o",{"k":1},"l","d","dd"])",
                  {.event = "ready",
                   .url = "u",
                   .open = "o",
                   .code = json::parse(R"({"k":1})"),
                   .log = "l",
                   .detail = "d",
                   .data_dir = "dd"}},
        ValidCase{"ArrayWithNulls",
                  R"(["exit",null,null,4,null,"why"])",
                  {.event = "exit", .code = json(4), .detail = "why"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The expected error is matched as a substring, so wording around it can change.
struct InvalidCase {
  const char* name;
  std::string line;
  std::string error;  // a part of the error text
};

// Cases print as their names in test listings.
void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

class InvalidMessage : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidMessage, IsRefusedWithAReadableReason) {
  const auto parsed = parse_sidecar_event(GetParam().line);
  // The message, and with it the dereference, is evaluated only when the assertion fails, which is
  // when a value was parsed.
  ASSERT_FALSE(parsed) << "parsed as event " << parsed->event;
  EXPECT_NE(parsed.error().find(GetParam().error), std::string::npos) << parsed.error();
  // The text must not carry the JSON library's raw exception prefix.
  EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
  // Both parsers must give equal results on refused lines too, not merely both fail.
  EXPECT_EQ(detail::parse_with_json_reader(GetParam().line), parsed);
}

// Array positions in errors count from 1, repeated names are refused at the top level even for
// unknown members, anything after the first complete value is not the end of input, and a byte
// order mark, raw control characters in strings and white space outside JSON's own are refused.
INSTANTIATE_TEST_SUITE_P(
    SidecarEvent, InvalidMessage,
    ::testing::Values(
        InvalidCase{"MissingEvent", R"({"url":"http://127.0.0.1/"})", "missing member \"event\""},
        InvalidCase{"EmptyObject", "{}", "missing member \"event\""},
        InvalidCase{"EventTwice", R"({"event":"ready","event":"ready"})", "member \"event\" given twice"},
        InvalidCase{"UrlTwice", R"({"event":"ready","url":"a","url":null})", "member \"url\" given twice"},
        InvalidCase{"IgnoredNameTwice", R"({"event":"ready","v":1,"v":1})", "member \"v\" given twice"},
        InvalidCase{"EventNull", R"({"event":null})", "member \"event\" must be a string"},
        InvalidCase{"EventNumber", R"({"event":1})", "member \"event\" must be a string"},
        InvalidCase{"EventObject", R"({"event":{"name":"ready"}})", "member \"event\" must be a string"},
        InvalidCase{"NumberInUrl", R"({"event":"ready","url":8080})",
                    "member \"url\" must be a string or null"},
        InvalidCase{"BooleanInOpen", R"({"event":"ready","open":true})",
                    "member \"open\" must be a string or null"},
        InvalidCase{"ArrayInLog", R"({"event":"ready","log":["a"]})",
                    "member \"log\" must be a string or null"},
        InvalidCase{"ObjectInDetail", R"({"event":"x","detail":{}})",
                    "member \"detail\" must be a string or null"},
        InvalidCase{"NumberInDataDir", R"({"event":"x","data_dir":0})",
                    "member \"data_dir\" must be a string or null"},
        InvalidCase{"EmptyArray", "[]", "an array message holds at least the event"},
        InvalidCase{"ArrayEventNull", "[null]", "array element 1 (\"event\") must be a string"},
        InvalidCase{"ArrayEventNumber", "[1]", "array element 1 (\"event\") must be a string"},
        InvalidCase{"ArrayNumberInUrl", R"(["ready",1])",
                    "array element 2 (\"url\") must be a string or null"},
        InvalidCase{"ArrayEightElements", R"(["ready",null,null,null,null,null,null,null])",
                    "an array holds at most 7 fields"},
        InvalidCase{"TwoObjects", R"({"event":"ready"}{"event":"ready"})", "expected end of input"},
        InvalidCase{"TwoObjectsWithSpace", R"({"event":"ready"} {"event":"ready"})", "expected end of input"},
        InvalidCase{"TrailingText", R"({"event":"ready"} ok)", "expected end of input"},
        InvalidCase{"TrailingComma", R"({"event":"ready"},)", "expected end of input"},
        InvalidCase{"NullFollowedByLetters", R"({"event":"x","url":nullx})", "syntax error"},
        InvalidCase{"MissingColon", R"({"event" "x"})", "syntax error"},
        InvalidCase{"TrailingCommaInObject", R"({"event":"x",})", "syntax error"},
        InvalidCase{"UnterminatedString", R"({"event":"x)", "syntax error"},
        InvalidCase{"SingleQuotes", "{'event':'x'}", "syntax error"},
        InvalidCase{"PlainText", "Listening on port 3000", "syntax error"},
        InvalidCase{"Truncated", R"({"event":"rea)", "syntax error"},
        InvalidCase{"Empty", "", "syntax error"},
        InvalidCase{"String", R"("ready")", "a message is an object or an array"},
        InvalidCase{"Number", "42", "a message is an object or an array"},
        InvalidCase{"Null", "null", "a message is an object or an array"},
        InvalidCase{"True", "true", "a message is an object or an array"},
        InvalidCase{"LoneSurrogateEscape", R"({"event":"\ud800"})", "surrogate"},
        InvalidCase{"NumberOverflow", R"({"event":"x","code":1e999})", "number overflow"},
        InvalidCase{"Comment", R"({"event":"x"} // note)", "syntax error"},
        InvalidCase{"NoBreakSpaceIsNotJsonWhiteSpace", "{\"event\":\"x\"}\xC2\xA0", "syntax error"},
        InvalidCase{"ByteOrderMark", "\xEF\xBB\xBF{\"event\":\"x\"}", "byte order mark"},
        InvalidCase{"ControlCharacterInString", "{\"event\":\"a\tb\"}", "control character"}),
    [](const auto& test) { return std::string(test.param.name); });

// The parser keeps its nesting on the heap: a line of nothing but brackets must not take the stack.
TEST(SidecarEvent, DeepNestingIsNoCrash) {
  const std::size_t depth = 1'000'000;
  const std::string open(depth, '[');
  const std::string close(depth, ']');
  // Both are refused without a crash: balanced, the outer array's first element is not a string;
  // unbalanced, the input ends early.
  EXPECT_FALSE(parse_sidecar_event(open + close));
  EXPECT_FALSE(parse_sidecar_event(open));
  // Deep nesting is accepted inside a member that is skipped.
  EXPECT_TRUE(parse_sidecar_event(R"({"event":"x","extra":)" + open + close + "}"));
  // The code value is kept, and printing or copying it recurses: its nesting is bounded.
  EXPECT_FALSE(parse_sidecar_event(R"({"event":"x","code":)" + open + close + "}"));
  const auto kept =
      parse_sidecar_event(R"({"event":"x","code":)" + open.substr(0, 256) + close.substr(0, 256) + "}");
  ASSERT_TRUE(kept) << kept.error();
  // 256 levels pass, and the kept code dumps as 256 openers and 256 closers, 512 characters.
  EXPECT_EQ(kept->code->dump().size(), 512U);
  const auto refused =
      parse_sidecar_event(R"(["x",null,null,)" + open.substr(0, 257) + close.substr(0, 257) + "]");
  ASSERT_FALSE(refused);
  // At 257 levels the error names the member "code" rather than its array position, so the fourth
  // element is held to the same bound as the object member.
  EXPECT_EQ(refused.error(), "member \"code\" nests deeper than 256 levels");
}

}  // namespace
}  // namespace mekado::sidecar
