/*
 * Pins down the messages exchanged between the two sides and the functions that interpret them.
 * Builder results are compared as complete JSON strings, so key order, defaults and spelling all
 * belong to the contract. The handshake checks turn a parsed hello or its answer into a verdict,
 * and the request id and type readers give an empty result for values of the wrong kind. The name
 * lists for the two directions are checked for duplicates and overlap.
 */
#include "core/ipc/messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sorrelvox::ipc {
namespace {

struct BuilderCase {
  const char* name;
  Message message;
  const char* json;
};

class Builders : public testing::TestWithParam<BuilderCase> {};

// Comparing the dumped text, and not the parsed objects, makes a changed key order fail as well.
TEST_P(Builders, SetKeysInTheirOrder) {
  EXPECT_EQ(GetParam().message.dump(), GetParam().json);
}

Message menu_items() {
  // Created explicitly as an array so that a single item is still sent inside a list.
  Message items = Message::array();
  Message item = Message::object();
  item["command"] = 3;
  item["label"] = "Quit";
  items.push_back(item);
  return items;
}

// A reply carries either a result or an error. With neither given, reply(7) sends an empty result
// object; with both given, reply_error_wins shows that the result is dropped. Other rows pin
// defaults: state_changed() reports a queue length of 0, and open_window() names the settings
// window.
INSTANTIATE_TEST_SUITE_P(
    All, Builders,
    testing::Values(
        BuilderCase{"hello", hello("ui", "0.1.0"),
                    R"({"type":"hello","protocol":1,"role":"ui","app_version":"0.1.0"})"},
        BuilderCase{"hello_ack", hello_ack("0.1.0"),
                    R"({"type":"hello_ack","protocol":1,"core_version":"0.1.0"})"},
        BuilderCase{"protocol_mismatch", protocol_mismatch(),
                    R"({"type":"error","code":"protocol_mismatch"})"},
        BuilderCase{"reply_empty", reply(7), R"({"type":"reply","id":7,"result":{}})"},
        BuilderCase{"reply_result", reply(8, Message{{"n", 1}}),
                    R"({"type":"reply","id":8,"result":{"n":1}})"},
        BuilderCase{"reply_error", reply(7, std::nullopt, "busy"),
                    R"({"type":"reply","id":7,"error":"busy"})"},
        BuilderCase{"reply_error_wins", reply(9, Message{{"n", 1}}, "busy"),
                    R"({"type":"reply","id":9,"error":"busy"})"},
        BuilderCase{"state_changed", state_changed("recording"),
                    R"({"type":"state_changed","state":"recording","queue_len":0})"},
        BuilderCase{"toggle_dictation", toggle_dictation(false),
                    R"({"type":"toggle_dictation","enabled":false})"},
        BuilderCase{"shutdown", shutdown(), R"({"type":"shutdown"})"},
        BuilderCase{"menu_command", menu_command(12), R"({"type":"menu_command","command":12})"},
        BuilderCase{"open_window", open_window(), R"({"type":"open_window","window":"settings"})"},
        BuilderCase{"history_changed", history_changed(), R"({"type":"history_changed"})"},
        BuilderCase{"menu_model", menu_model(menu_items()),
                    R"({"type":"menu_model","items":[{"command":3,"label":"Quit"}]})"}),
    [](const testing::TestParamInfo<BuilderCase>& param) { return std::string(param.param.name); });

// The rows above pass versions explicitly; here the arguments are left out, so the defaults must
// supply VERSION and the ui role.
TEST(Builders, DefaultVersionIsTheProgramsVersion) {
  EXPECT_EQ(hello()["app_version"], VERSION);
  EXPECT_EQ(hello()["role"], "ui");
  EXPECT_EQ(hello_ack()["core_version"], VERSION);
}

TEST(MessageTypes, EachSetHoldsDistinctNamesAndTheDirectionsDoNotOverlap) {
  // A set drops repeated names, so a size equal to that of the list proves that the list has no
  // duplicates.
  const std::set<std::string_view> ui(UI_TO_CORE.begin(), UI_TO_CORE.end());
  const std::set<std::string_view> core(CORE_TO_UI.begin(), CORE_TO_UI.end());
  EXPECT_EQ(ui.size(), UI_TO_CORE.size());
  EXPECT_EQ(core.size(), CORE_TO_UI.size());
  // Checking one direction is enough, because a name shared by both lists would turn up among
  // these.
  for (std::string_view type : ui)
    EXPECT_FALSE(is_core_to_ui(type)) << type;
  EXPECT_TRUE(is_ui_to_core("capture_hotkey_stop"));
  EXPECT_TRUE(is_core_to_ui("device_list_changed"));
  // Names match exactly, including case, and empty text belongs to neither direction's valid
  // names.
  EXPECT_FALSE(is_ui_to_core("Hello"));
  EXPECT_FALSE(is_ui_to_core(""));
}

struct HelloCase {
  const char* json;
  HelloVerdict verdict;
};

// A type or role that is absent, different or not text gives not_hello. When both are right, a
// protocol that is absent or not the integer 1 gives mismatch. Thus "1", 1.5 and true must not be
// converted to 1. The app_version field is not required, as the second row shows.
TEST(JudgeHello, ReadsTypeRoleAndProtocol) {
  const HelloCase cases[] = {
      {R"({"type":"hello","protocol":1,"role":"ui","app_version":"x"})", HelloVerdict::accept},
      {R"({"type":"hello","protocol":1,"role":"ui"})", HelloVerdict::accept},
      {R"({"type":"hello","protocol":2,"role":"ui"})", HelloVerdict::mismatch},
      {R"({"type":"hello","role":"ui"})", HelloVerdict::mismatch},
      {R"({"type":"hello","protocol":"1","role":"ui"})", HelloVerdict::mismatch},
      {R"({"type":"hello","protocol":1.5,"role":"ui"})", HelloVerdict::mismatch},
      {R"({"type":"hello","protocol":true,"role":"ui"})", HelloVerdict::mismatch},
      {R"({"type":"hello","protocol":1,"role":"core"})", HelloVerdict::not_hello},
      {R"({"type":"hello","protocol":1})", HelloVerdict::not_hello},
      {R"({"type":"hello","protocol":1,"role":["ui"]})", HelloVerdict::not_hello},
      {R"({"type":"toggle_dictation","protocol":1,"role":"ui"})", HelloVerdict::not_hello},
      {R"({"protocol":1,"role":"ui"})", HelloVerdict::not_hello},
      {R"({"type":7,"protocol":1,"role":"ui"})", HelloVerdict::not_hello},
  };
  for (const HelloCase& c : cases) {
    EXPECT_EQ(judge_hello(Message::parse(c.json)), c.verdict) << c.json;
  }
}

TEST(JudgeHelloAck, AcceptsOnlyTheAcknowledgement) {
  // Version "9" is accepted, so the core's version text has no part in the verdict; only the
  // protocol decides.
  EXPECT_EQ(judge_hello_ack(hello_ack("9")), AckVerdict::accept);
  EXPECT_EQ(judge_hello_ack(protocol_mismatch()), AckVerdict::mismatch);
  // An error message counts as a mismatch only with the protocol_mismatch code; another code is
  // treated like an unrelated message.
  EXPECT_EQ(judge_hello_ack(Message::parse(R"({"type":"error","code":"other"})")),
            AckVerdict::unexpected_type);
  EXPECT_EQ(judge_hello_ack(reply(1)), AckVerdict::unexpected_type);
  EXPECT_EQ(judge_hello_ack(Message::object()), AckVerdict::unexpected_type);
}

// The result is optional because 0 and negative numbers are valid ids, which leaves no number free
// to mean "none". 9223372036854775807 is the largest signed 64-bit value; the next one must be
// rejected, since converting it could wrap to a negative id. 5.0 is refused although it is whole,
// because it is written as a floating-point number.
TEST(RequestId, OnlyIntegersThatFitCount) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {R"({"id":5})", 5},
      {R"({"id":-3})", -3},
      {R"({"id":0})", 0},
      {R"({"id":9223372036854775807})", INT64_MAX},
      {R"({"id":9223372036854775808})", std::nullopt},
      {R"({"id":5.0})", std::nullopt},
      {R"({"id":"5"})", std::nullopt},
      {R"({"id":true})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(request_id(Message::parse(json)), expected) << json;
  }
}

TEST(MessageType, IsEmptyUnlessText) {
  EXPECT_EQ(message_type(shutdown()), "shutdown");
  EXPECT_EQ(message_type(Message::parse(R"({"type":1})")), "");
  // An array has no keys to look up, so the reader must check the kind of value first and answer
  // with empty text, not an exception.
  EXPECT_EQ(message_type(Message::array()), "");
}

}  // namespace
}  // namespace sorrelvox::ipc
