// The cloud query message files: known bytes, required fields, and unknown
// fields dropped on parsing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cloud_query/cloud_messages.h"
#include "platform/crypto.h"

namespace velk::test {
namespace {

using namespace mobile::info;
using cloud_query::ParseMessage;
using cloud_query::ParsePartialMessage;
using cloud_query::SerializePartialMessage;

// Serializes without the required-field check, so a half-filled message can be compared byte for
// byte as well.
std::string hex(const google::protobuf::Message& m) { return crypto::toHex(SerializePartialMessage(m)); }
// Malformed hex becomes "?", byte 0x3f, which reads as a tag with wire type 7. No such type
// exists, so a typo in a test vector fails the parse instead of passing as empty input.
std::string bytes(const char* hexText) { return crypto::fromHex(hexText).value_or("?"); }

TEST(CloudMessages, TypeNamesAreTheDottedFullNames) {
  EXPECT_EQ("mobile.info.RequestHeader.LastReqInfo", RequestHeader_LastReqInfo().GetTypeName());
  EXPECT_EQ("mobile.info.CloudQueryResponseBody.AppInfo", CloudQueryResponseBody_AppInfo().GetTypeName());
  // The underscore here belongs to the message's own name, while in the two names above it is how
  // C++ spells nesting. Only the full name tells the two apart.
  EXPECT_EQ("mobile.info.CloudQueryRequestBody_AppInfo", CloudQueryRequestBody_AppInfo().GetTypeName());
  EXPECT_EQ("skyvet.jni.JniQueryItem", skyvet::jni::JniQueryItem().GetTypeName());
}

TEST(CloudMessages, EnvelopeHeaderDefaultsArePresentOnlyWhenSet) {
  RequestHeader header;
  EXPECT_EQ(11, header.f1());
  EXPECT_EQ("zh_cn", header.f13());
  EXPECT_EQ("", hex(header));
  EXPECT_FALSE(header.IsInitialized());

  // Assigning the default value still marks the field as present, so 11 now reaches the wire as 08
  // 0b.
  header.set_f1(11);
  header.set_f2(0);
  EXPECT_EQ("080b1000", hex(header));
  Request request;
  *request.mutable_f1() = header;
  EXPECT_TRUE(request.IsInitialized());
  EXPECT_EQ("0a04080b1000", hex(request));

  // Field 16 and field 20 take two-byte tags; 20 is written last.
  header.mutable_f20()->set_f1(1);
  header.set_f16("x");
  // A tag is the field number shifted left by three, plus the wire type: 16 gives 128 + 2 = 130,
  // written as the varint 82 01. Field 20 was set first, yet the order on the wire follows the
  // numbers.
  EXPECT_EQ("080b1000" "820101" "78" "a2010208" "01", hex(header));

  header.Clear();
  EXPECT_EQ(11, header.f1());
  EXPECT_EQ("zh_cn", header.f13());
  EXPECT_FALSE(header.has_f1());
}

TEST(CloudMessages, EnvelopesTestTheBodiesTheyCarry) {
  Response response;
  response.mutable_f1()->set_f1(0);
  EXPECT_TRUE(response.IsInitialized());
  // Calling the mutable accessor is enough to make the record present, and the required-field
  // check then descends into it.
  response.mutable_f4();  // an upload reply lacks its field 1
  EXPECT_FALSE(response.IsInitialized());

  Request request;
  request.mutable_f1()->set_f1(11);
  request.mutable_f1()->set_f2(1);
  request.mutable_f4()->add_f1();  // an upload request needs nothing
  EXPECT_TRUE(request.IsInitialized());
  request.mutable_f5();  // an upgrade request needs its field 1
  EXPECT_FALSE(request.IsInitialized());
}

TEST(CloudMessages, UnknownFieldsAreDroppedOnParsing) {
  // The message pointers are borrowed from the locals below, which must outlive the loop. Both
  // texts are hex.
  struct Case {
    const char* name;
    google::protobuf::Message* message;
    const char* in;
    const char* kept;
  };
  RequestHeader header;
  CloudQueryRequestBody_AppInfo appInfo;
  skyvet::jni::JniFileInfo fileInfo;
  skyvet::jni::JniQueryItem item;
  // In the last case the nested record shrinks from three bytes to none, so its length is written
  // anew as 00, but the record itself stays present.
  const Case cases[] = {
      // field 17 (varint 5) between fields 1 and 2
      {"RequestHeader", &header, "080b" "8801" "05" "1000", "080b1000"},
      // field 22 (length-delimited)
      {"CloudQueryRequestBody_AppInfo", &appInfo, "0801" "b20102" "6869", "0801"},
      // field 19 (string) and a known number with another wire type (field 1 as varint)
      {"JniFileInfo", &fileInfo, "0801" "9a0101" "7a" "0a0161", "0a0161"},
      // an unknown field inside a nested file record
      {"JniQueryItem", &item, "1a03" "f80107", "1a00"},
  };
  for (const auto& c : cases) {
    // The partial parse ignores missing required fields, so a case fails only over its bytes.
    EXPECT_TRUE(ParsePartialMessage(*c.message, bytes(c.in))) << c.name;
    EXPECT_EQ(c.kept, hex(*c.message)) << c.name;
  }
}

TEST(CloudMessages, BodyTagsOrderAndWideNumbers) {
  CloudQueryResponseBody_AppInfo app;
  // Field 18 is filled before field 17 on purpose, to show that the order of the calls does not
  // reach the wire.
  app.add_f18()->set_f1(2);
  app.add_f17()->set_f1(1);
  app.add_f22();
  app.mutable_f27();
  // All of field 17 before any of field 18.
  EXPECT_EQ("8a01020801" "92010208" "02" "b20100" "da0100", hex(app));
  EXPECT_FALSE(app.IsInitialized());  // fields 1 to 6 missing, action revisions lack field 2

  app.Clear();
  // A negative number is sign-extended to 64 bits before it is encoded. At seven bits a byte that
  // takes ten bytes: fe, eight times ff, then 01.
  app.set_f13(-2);
  const std::string wire = SerializePartialMessage(app);
  EXPECT_EQ("68feffffffffffffffff01", crypto::toHex(wire));  // ten-byte varint
  CloudQueryResponseBody_AppInfo back;
  ASSERT_TRUE(ParsePartialMessage(back, wire));
  EXPECT_EQ(-2, back.f13());

  TokenRequestBody_AppInfo token;
  token.set_f1("a");
  token.set_f2("b");
  // The value needs more than 32 bits; cut to 32 it would come back as 7.
  token.set_f5((std::uint64_t{1} << 40) + 7);
  TokenRequestBody_AppInfo tokenBack;
  ASSERT_TRUE(ParseMessage(tokenBack, SerializePartialMessage(token)));
  EXPECT_EQ((std::uint64_t{1} << 40) + 7, tokenBack.f5());

  UploadRequestBody_AppInfo upload;
  // Reading an unset record yields a default instance and does not create one, so the message
  // still serializes to nothing.
  EXPECT_EQ(0u, upload.f1().f1());  // reads as an empty record
  EXPECT_EQ("", hex(upload));
  EXPECT_TRUE(upload.IsInitialized());

  TokenResponseBody_AppInfo reply;
  // A false that was set is still written, as 10 00.
  reply.set_f2(false);
  EXPECT_EQ("1000", hex(reply));
  EXPECT_FALSE(reply.IsInitialized());
  reply.set_f1("k");
  reply.set_f3("t");
  reply.set_f4(1);
  reply.set_f5(2);
  reply.set_f6(3);
  EXPECT_TRUE(reply.IsInitialized());
}

TEST(CloudMessages, RecordExtensionAndCommonConfiguration) {
  ApkRecordExtension ext;
  EXPECT_TRUE(ext.IsInitialized());
  ext.set_f16("a");
  ext.set_f17("b");
  ext.set_f18(1);
  ext.set_f19("c");
  ext.mutable_f20();
  EXPECT_EQ("82010161" "8a010162" "900101" "9a010163" "a20100", hex(ext));
  EXPECT_FALSE(ext.IsInitialized());  // the wrapped record lacks its fields 1 to 6
  // The record already exists from the call above, so this returns the same one for filling.
  auto* app = ext.mutable_f20();
  app->set_f1(1);
  // Required means present, not non-empty: empty strings and zeros satisfy the check.
  app->set_f2("");
  app->set_f3("");
  app->set_f4(0);
  app->set_f5(0);
  app->set_f6(true);
  EXPECT_TRUE(ext.IsInitialized());

  CloudCommonConfig config;
  EXPECT_FALSE(config.has_mid());
  config.set_f13(false);
  config.set_f14(false);
  config.mutable_f16();
  config.mutable_f17();
  EXPECT_EQ("6800" "7000" "820100" "8a0100", hex(config));
}

TEST(CloudMessages, BaseTypesAndTheirRequiredFields) {
  struct Case {
    google::protobuf::Message* message;
    bool initialisedWhenEmpty;
  };
  CloudQueryRequestBody_AppInfo appInfo;
  CloudQueryRequestBody_AdPlugin requestPlugin;
  CloudQueryRequestBody_BoleInfo boleInfo;
  CloudQueryResponseBody_ActionRevise revise;
  CloudQueryResponseBody_AdPlugin responsePlugin;
  IniStruct ini;
  Section section;
  StringPair pair;
  const Case cases[] = {{&appInfo, false}, {&requestPlugin, true}, {&boleInfo, false}, {&revise, false},
                        {&responsePlugin, true}, {&ini, true}, {&section, false}, {&pair, false}};
  for (const auto& c : cases) {
    // Empty input parses even for types with required fields; what is missing shows only in the
    // check that follows.
    EXPECT_TRUE(ParsePartialMessage(*c.message, "")) << c.message->GetTypeName();
    EXPECT_EQ(c.initialisedWhenEmpty, c.message->IsInitialized()) << c.message->GetTypeName();
  }
  EXPECT_EQ("", hex(ini));

  // A pair with a set empty value is whole; one without its value is not,
  // nor the section and the document that hold it.
  auto* s = ini.add_sections();
  s->set_name("main");
  auto* p = s->add_pairs();
  p->set_key("k");
  EXPECT_FALSE(ini.IsInitialized());
  p->set_value("");
  EXPECT_TRUE(ini.IsInitialized());
  // The section's length 0d is 13: six bytes for the name, two for the pair's tag and length, and
  // five for the pair, whose empty value still takes 12 00.
  EXPECT_EQ("0a0d" "0a046d61696e" "1205" "0a016b" "1200", hex(ini));
  EXPECT_FALSE(ParseMessage(section, bytes("1203" "0a016b")));  // the pair lacks its value

  appInfo.set_f1(-1);
  EXPECT_EQ("08ffffffffffffffffff01", hex(appInfo));
}

TEST(CloudMessages, ExchangeMessages) {
  skyvet::jni::JniQueryItem item;
  item.set_f1(3);
  item.set_f4("x");
  EXPECT_TRUE(item.IsInitialized());
  // The chain creates three nested records in one go. The innermost lacks its field 1, and that
  // alone makes the outermost item incomplete.
  item.mutable_f3()->mutable_f4()->mutable_f1()->set_f2("no field 1");
  EXPECT_FALSE(item.IsInitialized());

  skyvet::jni::JniFileInfo file;
  ASSERT_TRUE(ParseMessage(file, bytes("7002")));  // a non-zero bool reads true
  EXPECT_TRUE(file.f14());
  // The parsed 2 is held as a bool, so it is written back as 1 and not as the byte received.
  EXPECT_EQ("7001", hex(file));
  file.set_f14(false);
  EXPECT_EQ("7000", hex(file));

  file.Clear();
  // The two unsigned fields get different values, so that mixing them up would show. These
  // extremes would also expose a signed or narrower type.
  file.set_f7(std::numeric_limits<std::uint64_t>::max());
  file.set_f25(std::numeric_limits<std::uint64_t>::max() - 1);
  file.set_f2(std::numeric_limits<std::int64_t>::min());
  skyvet::jni::JniFileInfo back;
  ASSERT_TRUE(ParseMessage(back, SerializePartialMessage(file)));
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), back.f7());
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max() - 1, back.f25());
  EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), back.f2());

  // A truncated record fails and keeps what came before the fault.
  EXPECT_FALSE(ParsePartialMessage(back, bytes("0801" "0a05" "6162")));
  EXPECT_EQ(0, back.f6());
}

}  // namespace
}  // namespace velk::test
