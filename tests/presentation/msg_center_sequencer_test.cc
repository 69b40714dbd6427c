// The message centre's rotation over a real messages document: its order, where
// it starts after a restart, and what happens when messages come and go.
#include "framework/presentation/msg_center_sequencer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

// A document of messages with these ids and "modified-timestamp" values (an
// empty time leaves the attribute out); the centre lists them all.
class Rotation {
 public:
  explicit Rotation(const std::vector<std::pair<std::wstring, std::wstring>>& messages) {
    Load(messages);
  }
  void Load(const std::vector<std::pair<std::wstring, std::wstring>>& messages) {
    std::wstring xml = L"<messages>";
    for (const auto& [id, time] : messages) {
      xml += L"<message id=\"" + id + L"\"";
      if (!time.empty()) xml += L" modified-timestamp=\"" + time + L"\"";
      xml += L"/>";
    }
    ASSERT_TRUE(document_.LoadXml(xml + L"</messages>").ok());
  }
  // A sequencer over the document, as the messaging system makes one: the stored
  // position first.
  SequencerPtr NewSequencer(const WStringEx& stored_id = WStringEx()) {
    SequencerPtr sequencer(new WMsgCenterIterativeSequencer(
        [this] { return MessageList(document_.SelectNodes(L"//messages/message")); }));
    sequencer->SetDocument(&document_);
    sequencer->SetCurrentId(stored_id);
    return sequencer;
  }
  // The ids of the next `count` messages.
  static std::vector<std::wstring> Next(WMsgCenterIterativeSequencer& sequencer, int count) {
    std::vector<std::wstring> ids;
    for (int i = 0; i < count; ++i) {
      XmlNode message = sequencer.GetNextMessage();
      ids.push_back(message ? message.GetAttribute(L"id") : L"(none)");
    }
    return ids;
  }

 private:
  XmlDocument document_;
};

using Ids = std::vector<std::wstring>;

TEST(MsgCenterSequencer, RotatesNewestFirstAndWraps) {
  Rotation rotation({{L"five", L"5"}, {L"nine", L"9"}, {L"seven", L"7"}});
  SequencerPtr sequencer = rotation.NewSequencer();
  EXPECT_EQ(Rotation::Next(*sequencer, 5), (Ids{L"nine", L"seven", L"five", L"nine", L"seven"}));
  EXPECT_EQ(sequencer->GetAllIds(), (WStringList{L"nine", L"seven", L"five"}));
}

TEST(MsgCenterSequencer, OrderOfTimes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, std::wstring>> messages;
    Ids order;
  };
  const Case kCases[] = {
      {"equal times keep document order",
       {{L"a", L"7"}, {L"b", L"9"}, {L"c", L"7"}, {L"d", L"7"}},
       {L"b", L"a", L"c", L"d"}},
      {"a missing time is the oldest", {{L"none", L""}, {L"one", L"1"}}, {L"one", L"none"}},
      {"a time beyond 2^63 is the newest",
       {{L"now", L"1765000000"}, {L"far", L"9223372036854775809"}, {L"max", L"18446744073709551615"}},
       {L"far", L"max", L"now"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    Rotation rotation(row.messages);
    SequencerPtr sequencer = rotation.NewSequencer();
    WStringList expected(row.order.begin(), row.order.end());
    EXPECT_EQ(sequencer->GetAllIds(), expected);
    EXPECT_EQ(Rotation::Next(*sequencer, static_cast<int>(row.order.size())), row.order);
  }
}

// The messaging system saves the position at shutdown through Advance and hands
// it to the next run's sequencer: the first message after the restart is the
// one after the last seen, the rotation goes on from there.
TEST(MsgCenterSequencer, RestartInTheMiddleOfARotation) {
  Rotation rotation({{L"five", L"5"}, {L"nine", L"9"}, {L"seven", L"7"}});
  SequencerPtr first_run = rotation.NewSequencer();
  EXPECT_EQ(Rotation::Next(*first_run, 2), (Ids{L"nine", L"seven"}));
  const WStringEx saved = first_run->Advance();
  EXPECT_EQ(saved, L"five");

  SequencerPtr second_run = rotation.NewSequencer(saved);
  EXPECT_EQ(Rotation::Next(*second_run, 3), (Ids{L"five", L"nine", L"seven"}));
}

TEST(MsgCenterSequencer, AStoredMessageThatWasWithdrawnStartsWithTheNewest) {
  Rotation rotation({{L"five", L"5"}, {L"nine", L"9"}});
  SequencerPtr sequencer = rotation.NewSequencer(L"gone");
  EXPECT_EQ(Rotation::Next(*sequencer, 3), (Ids{L"nine", L"five", L"nine"}));
}

TEST(MsgCenterSequencer, AMessageRemovedBetweenListings) {
  Rotation rotation({{L"five", L"5"}, {L"nine", L"9"}, {L"seven", L"7"}});
  SequencerPtr sequencer = rotation.NewSequencer();
  EXPECT_EQ(Rotation::Next(*sequencer, 1), (Ids{L"nine"}));
  // A retrieval withdraws the current message and the owner clears the list:
  // the current id is no longer listed, so the rotation starts again at the newest.
  rotation.Load({{L"five", L"5"}, {L"seven", L"7"}});
  sequencer->Clear();
  EXPECT_EQ(Rotation::Next(*sequencer, 3), (Ids{L"seven", L"five", L"seven"}));
}

TEST(MsgCenterSequencer, NoMessagesKeepTheCurrentId) {
  Rotation rotation({});
  SequencerPtr sequencer = rotation.NewSequencer(L"kept");
  EXPECT_EQ(Rotation::Next(*sequencer, 2), (Ids{L"(none)", L"(none)"}));
  EXPECT_EQ(sequencer->Advance(), L"kept");
  EXPECT_EQ(sequencer->GetCurrentId(), L"kept");
  EXPECT_TRUE(sequencer->GetAllIds().empty());
}

}  // namespace
}  // namespace MRTTAV
