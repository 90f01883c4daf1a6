// The in-place reader agrees with the tree reader on which documents are JSON, and hands
// out the members and items it walks in order.
#include "handler/document_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler/json_body.h"

namespace handler {
namespace {

TEST(DocumentReader, AcceptsWhatTheTreeReaderAccepts) {
  // The two texts are one level apart, 64 and 65 lists deep, so a nesting limit that one reader
  // applied a level earlier than the other would show up as a disagreement.
  const std::string deepest = std::string(64, '[') + std::string(64, ']');
  const std::string too_deep = std::string(65, '[') + std::string(65, ']');
  for (const std::string& text : std::vector<std::string>{
           R"({"a":[1,-2.5e+3,0,true,false,null,"x"],"b":{}})",
           R"({"a\"b":"c\\","d":"\u00e9\n"})",
           R"({"a":"\"}"} trailing)",
           R"( [ 1 , { "a" : [ ] } ] )",
           deepest,
           too_deep,
           R"({"a":1,})",
           R"([1,])",
           R"({"a" 1})",
           R"({a:1})",
           R"({"a":01})",
           R"({"a":1-2})",
           R"({"a":1.})",
           R"({"a":tru})",
           R"({"a":"x)",
           R"({"a":"\x"})",
           "{\"a\":\"\x01\"}",
           R"({"a":[1 2]})",
           R"({"a":1)",
           "",
       }) {
    DocumentReader reader(text);
    // The table lists no verdicts: the tree reader's answer is the expected one, so a new text can
    // be added without saying whether it is JSON.
    EXPECT_EQ(reader.Skip(0), DecodeDocument(text).has_value()) << text;
  }
}

TEST(DocumentReader, WalksMembersAndItemsInOrder) {
  const std::string text = R"({"n":1,"list":[{"k":"v"},[2],"t"],"n":"again"})";
  DocumentReader reader(text);
  std::vector<std::string> seen;
  const bool walked = reader.ForEachMember(0, [&](const std::string& key) {
    seen.push_back(key);
    if (key != "list") {
      // The number passed along grows with the nesting: 0 for the whole document, 1 for a member's
      // value, 2 for an item of the list.
      std::optional<JsonValue> value = reader.ReadShallow(1);
      if (value) seen.push_back(value->text);
      return value.has_value();
    }
    return reader.ForEachItem(1, [&](size_t index) {
      std::optional<JsonValue> item = reader.ReadShallow(2);
      // An object item is tagged, while [2] and "t" leave only their index, giving "1:" and "2:".
      seen.push_back(std::to_string(index) + ":" +
                     (item && item->kind == JsonValue::Kind::kObject ? "object" : ""));
      return item.has_value();
    });
  });
  EXPECT_TRUE(walked);
  // The key "n" shows up twice, first with 1 and last with "again", so repeated members are handed
  // out separately and not merged.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"n", "1", "list", "0:object", "1:", "2:", "n", "again"}));
}

}  // namespace
}  // namespace handler
