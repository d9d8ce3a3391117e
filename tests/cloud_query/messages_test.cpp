// The MAC query messages byte for byte, and the reading of a reply into records.
#include <gtest/gtest.h>

#include "cloud_query/cloud_query.h"
#include "cloud_query/messages/mac_request.pb.h"
#include "cloud_query/messages/mac_response.pb.h"
#include "platform/crypto.h"

namespace {

// Checks the wire form of the MAC query in both directions: requests are compared as bytes or
// field by field, and replies go through recordsFromReply to become records. Hex text is the
// common notation: hex turns serialized bytes into text for comparison, and payloadOf turns text
// into a payload as the reader expects it, with its closing zero byte. The cases build and parse
// their messages in place, without a simulator.
std::string hex(const std::string& bytes) { return velk::crypto::toHex(bytes); }

std::vector<std::uint8_t> payloadOf(const std::string& hexText) {
  auto bytes = velk::crypto::fromHex(hexText).value();
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  out.push_back(0);  // every payload ends with one zero byte
  return out;
}

TEST(MacQueryMessages, RequestWithOneMacIsTheKnownBytes) {
  macquery::req::Message m;
  m.set_mid("0123456789ABCDEF0123456789ABCDEF");
  m.set_product("tarnwick");
  m.set_combo("macquery");
  m.set_rule_group_id("mac:1");
  m.set_uv(1);
  m.set_debug(false);
  auto* info = m.mutable_mac_query()->add_mac_infos();
  // An id of 0 is still written because the field was set, so the entry begins 08 00. Its length
  // is 2 + 2 + 17 = 21 bytes, hex 15.
  info->set_id(0);
  info->set_mac("aa:bb:cc:dd:ee:ff");
  std::string bytes;
  ASSERT_TRUE(m.SerializeToString(&bytes));
  EXPECT_EQ(
      "0a20303132333435363738394142434445463031323334353637383941424344454612087461726e7769636b1a086d616371756572"
      "7922056d61633a3128013000c206170a150800121161613a62623a63633a64643a65653a6666",
      hex(bytes));
  // 34 for mid, 10 each for product and combo, 7 for rule_group_id, 2 each for uv and debug, and 3
  // + 23 for mac_query.
  EXPECT_EQ(91u, bytes.size());
}

TEST(MacQueryMessages, BuiltRequestCarriesTheFixedFieldsAndEveryMacInOrder) {
  macquery::req::Message m;
  ASSERT_TRUE(m.ParseFromString(KZCloudQuery::buildRequest({"00:1a:2b:3c:4d:5e", "AA:BB:CC:DD:EE:FF"})));
  EXPECT_EQ(32u, m.mid().size());
  EXPECT_EQ("tarnwick", m.product());
  EXPECT_EQ("macquery", m.combo());
  EXPECT_EQ("mac:1", m.rule_group_id());
  EXPECT_EQ(1, m.uv());
  EXPECT_TRUE(m.has_debug());
  EXPECT_EQ(0, m.exts_size());
  EXPECT_FALSE(m.has_client_ver());
  ASSERT_EQ(2, m.mac_query().mac_infos_size());
  // Ids count from 0 in the order of the list, so the second MAC has id 1; its text keeps the case
  // it was given in.
  EXPECT_EQ(1, m.mac_query().mac_infos(1).id());
  EXPECT_EQ("AA:BB:CC:DD:EE:FF", m.mac_query().mac_infos(1).mac());
  // The same identifier on every request of this installation.
  macquery::req::Message again;
  ASSERT_TRUE(again.ParseFromString(KZCloudQuery::buildRequest({"aa:bb:cc:dd:ee:ff"})));
  EXPECT_EQ(m.mid(), again.mid());
}

TEST(MacQueryMessages, ReplyFactsBecomeRecordProperties) {
  // error 0, one Mac id 0 with mac, brand "Acme", model "X1", product_name "Acme X1".
  auto records = KZCloudQuery::recordsFromReply(payloadOf(
      "0800c206530a51080012180a036d6163121161613a62623a63633a64643a65653a6666120d0a056272616e64120441636d65120b0a"
      "056d6f64656c1202583112170a0c70726f647563745f6e616d65120741636d65205831"));
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(0, records[0]->macId);
  EXPECT_EQ("aa:bb:cc:dd:ee:ff", records[0]->mac);
  EXPECT_EQ("Acme", records[0]->brand);
  EXPECT_EQ("X1", records[0]->model);
  EXPECT_EQ("Acme X1", records[0]->product_name);
  // A property that no pair names stays unset, which is different from an empty text.
  EXPECT_FALSE(records[0]->deviceId);
}

TEST(MacQueryMessages, ReplyReadingCases) {
  macquery::resp::Message reply;
  reply.set_error_code(0);
  auto* mac = reply.mutable_mac_result()->add_macs();
  mac->set_id(7);
  auto fact = [mac](const std::string& k, const std::string& v) {
    auto* p = mac->add_infos();
    p->set_key(k);
    p->set_value(v);
  };
  fact("mac", "aa:bb:cc:dd:ee:ff");
  fact("brand", "First");
  fact("colour", "red");                         // not a property
  // The length 11 (6 + 1 + 4) has to be given, or the string would already end at the zero byte
  // and the cut would not be tested.
  fact("brand", std::string("Second\0tail", 11));  // a later pair wins; the text ends at the zero byte
  fact("sytem_version", "1.0");
  mac->add_exts()->set_key("ignored");
  std::string bytes;
  ASSERT_TRUE(reply.SerializeToString(&bytes));
  auto records = KZCloudQuery::recordsFromReply([&] {
    std::vector<std::uint8_t> p(bytes.begin(), bytes.end());
    p.push_back(0);
    return p;
  }());
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(7, records[0]->macId);
  EXPECT_EQ("Second", records[0]->brand);
  EXPECT_EQ("1.0", records[0]->sytemVersion);
  EXPECT_FALSE(records[0]->model);
  EXPECT_FALSE(records[0]->product_name);

  // An error code without results, a reply without its error code, and bytes
  // that are not a message at all.
  EXPECT_TRUE(KZCloudQuery::recordsFromReply(payloadOf("0802")).empty());
  macquery::resp::Message noCode;
  noCode.mutable_mac_result()->add_macs()->set_id(1);
  std::string partial;
  // The error code is a required field, so only the partial serializer may write a message without
  // it. The reader is still expected to return the one record.
  ASSERT_TRUE(noCode.SerializePartialToString(&partial));
  EXPECT_FALSE(noCode.IsInitialized());
  EXPECT_EQ(1u, KZCloudQuery::recordsFromReply(payloadOf(hex(partial))).size());
  EXPECT_TRUE(KZCloudQuery::recordsFromReply(payloadOf("ffffffff")).empty());
  // Without even the closing zero byte there is nothing to strip, so the length must not be
  // reduced blindly.
  EXPECT_TRUE(KZCloudQuery::recordsFromReply({}).empty());
}

TEST(MacQueryMessages, FieldOneHundredFourIsTaggedC206) {
  macquery::req::Message m;
  // Touching the submessage makes it present though empty, so it is written with length 00. Its
  // tag is 104 * 8 + 2 = 834, which as a varint is c2 06.
  m.mutable_mac_query();
  std::string bytes;
  m.SerializePartialToString(&bytes);
  EXPECT_EQ("c20600", hex(bytes));
  macquery::resp::Message r;
  r.mutable_mac_result();
  r.SerializePartialToString(&bytes);
  EXPECT_EQ("c20600", hex(bytes));
}

}  // namespace
