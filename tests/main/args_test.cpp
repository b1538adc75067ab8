/*
 * Tests read_arg and read_optional_arg, which take one typed value out of a command's JSON
 * arguments and report a failure as text that names the key and the command. The outcome helper
 * turns each read into "ok" or "error: " plus that text. This lets check run a table of JSON texts
 * and expected reasons against one reader per type. The cases cover booleans, strings, string
 * lists, fixed-size tuples, records with required fields and a source chosen by its `kind`. The
 * last test covers how the optional reader treats absent and null keys.
 */
#include <gtest/gtest.h>

#include "main/args.h"

namespace qel {
namespace {

// "ok", or "error: " and the argument error.
template <class T>
std::string outcome(const json& args, const char* key) {
  // The command name is fixed as "cmd", which is why check builds its expected prefix with `cmd`.
  auto r = read_arg<T>("cmd", args, key);
  if (!r) return "error: " + r.error();
  return "ok";
}

// An empty object, an array payload and a null payload all give the identical error, so the reader
// does not tell a non-object payload apart from one that lacks the key.
TEST(ReadArg, MissingKeyAndNonObjectPayload) {
  auto r = read_arg<bool>("set_autostart", json::object(), "on");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `on` for command `set_autostart`: command set_autostart missing required key on");
  EXPECT_EQ(read_arg<bool>("set_autostart", json::array({true}), "on").error(), r.error());
  EXPECT_EQ(read_arg<bool>("set_autostart", json(), "on").error(), r.error());
}

struct Case {
  const char* args;      // JSON text of the arguments object
  std::string expected;  // "ok", or the reason after "invalid args `x` for command `cmd`: "
};

// Every case reads the key "x", and a failure must equal the fixed prefix plus the case's reason;
// streaming c.args into the assertion names the failing row.
void check(const std::vector<Case>& cases, std::string (*read)(const json&, const char*)) {
  for (const auto& c : cases) {
    std::string got = read(json::parse(c.args), "x");
    if (c.expected == "ok")
      EXPECT_EQ(got, "ok") << c.args;
    else
      EXPECT_EQ(got, "error: invalid args `x` for command `cmd`: " + c.expected) << c.args;
  }
}

// There is no coercion: the string "true" and the integers 1 and 0 are rejected, so only JSON true
// and false read as booleans.
TEST(ReadArg, Booleans) {
  check({{R"({"x": true})", "ok"},
         {R"({"x": false})", "ok"},
         {R"({"x": "true"})", "invalid type: string \"true\", expected a boolean"},
         {R"({"x": 1})", "invalid type: integer `1`, expected a boolean"},
         {R"({"x": 0})", "invalid type: integer `0`, expected a boolean"},
         {R"({"x": null})", "invalid type: null, expected a boolean"}},
        outcome<bool>);
}

// Extra keys such as "extra" are ignored, while a float or an array in place of a string is a type
// error.
TEST(ReadArg, Texts) {
  check({{R"({"x": "help", "extra": 1})", "ok"},
         {R"({"x": 2.5})", "invalid type: floating point `2.5`, expected a string"},
         {R"({"x": []})", "invalid type: sequence, expected a string"}},
        outcome<std::string>);
  // An empty array reads as an empty list, but one non-string element fails the whole list and
  // reports that element's type.
  check({{R"({"x": []})", "ok"},
         {R"({"x": ["a.rep", "b.rep"]})", "ok"},
         {R"({"x": ["a.rep", 3]})", "invalid type: integer `3`, expected a string"},
         {R"({"x": {}})", "invalid type: map, expected a sequence"}},
        outcome<std::vector<std::string>>);
}

// A TextPair reads from a two-element array; wrong lengths report the actual length (3, 1), and a
// bare string where an inner array belongs is a type error.
TEST(ReadArg, PairsAndTriples) {
  check({{R"({"x": [["a", "b"], ["c", "d"]]})", "ok"},
         {R"({"x": [["a", "b"], ["a", "b", "c"]]})", "invalid length 3, expected a tuple of size 2"},
         {R"({"x": [["a"]]})", "invalid length 1, expected a tuple of size 2"},
         {R"({"x": [["a", 1]]})", "invalid type: integer `1`, expected a string"},
         {R"({"x": ["ab"]})", "invalid type: string \"ab\", expected a tuple of size 2"}},
        outcome<std::vector<TextPair>>);
  // A TextTriple accepts an empty string as a member but needs exactly three members.
  check({{R"({"x": [["id", "n.gz", ""]]})", "ok"},
         {R"({"x": [["id", "n.gz"]]})", "invalid length 2, expected a tuple of size 3"}},
        outcome<std::vector<TextTriple>>);
}

// Each TuneChange object needs both `id` and `value`, and both must be strings.
TEST(ReadArg, Records) {
  check({{R"({"x": [{"id": "win:gpu", "value": "2"}]})", "ok"},
         {R"({"x": [{"id": "win:gpu"}]})", "missing field `value`"},
         {R"({"x": [{"id": "a", "value": 2}]})", "invalid type: integer `2`, expected a string"}},
        outcome<std::vector<TuneChange>>);
  // The `kind` selects the fields: local needs name, path needs path, and drive needs id, name and
  // hash, where hash may be empty. An unlisted kind lists the three accepted ones, and an absent
  // kind is reported as a missing field.
  check({{R"({"x": {"kind": "local", "name": "a.rep"}})", "ok"},
         {R"({"x": {"kind": "path", "path": "/tmp/a.rep"}})", "ok"},
         {R"({"x": {"kind": "drive", "id": "1", "name": "a.rep.gz", "hash": ""}})", "ok"},
         {R"({"x": {"kind": "drive", "id": "1", "name": "n"}})", "missing field `hash`"},
         {R"({"x": {"kind": "local", "name": 1}})", "invalid type: integer `1`, expected a string"},
         {R"({"x": {"kind": "web"}})", "unknown variant `web`, expected one of `local`, `path`, `drive`"},
         {R"({"x": {"name": "a"}})", "missing field `kind`"}},
        outcome<WatchSrc>);
}

// Concatenating the three fields checks them in one comparison: "i" + "n" + "h" gives "inh", so
// each field landed in its own member.
TEST(ReadArg, WatchSrcKeepsItsMembers) {
  auto r = read_arg<WatchSrc>("watch_open", json::parse(R"({"src": {"kind": "drive", "id": "i", "name": "n", "hash": "h"}})"), "src");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, WatchSrc::Kind::Drive);
  EXPECT_EQ(r->id + r->name + r->hash, "inh");
}

// An absent key, a null value and a non-object payload all yield an empty optional rather than an
// error; only a present value of the wrong type fails.
TEST(ReadOptionalArg, NullMissingAndWrongType) {
  EXPECT_EQ(read_optional_arg<std::string>("set_replay_dir", json::object(), "dir").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg<std::string>("set_replay_dir", json::parse(R"({"dir": null})"), "dir").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg<std::string>("set_replay_dir", json::array(), "dir").value(), std::nullopt);
  EXPECT_EQ(read_optional_arg<std::string>("set_replay_dir", json::parse(R"({"dir": "/r"})"), "dir").value(), "/r");
  EXPECT_EQ(read_optional_arg<std::string>("set_replay_dir", json::parse(R"({"dir": 5})"), "dir").error(),
            "invalid args `dir` for command `set_replay_dir`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace qel
