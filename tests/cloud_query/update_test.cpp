// The update component: the update query against the simulated service, the
// reply's header and description, the nodes and their checks, file digests.
#include <filesystem>
#include <fstream>
#include <string>

#include "cloud_query/cloud_common_holder.h"
#include "cloud_query/update_query.h"
#include "cloud_query/update_v5.h"
#include "identification_fixture.h"
#include "platform/crypto.h"

namespace velk::test {
namespace {

// Follows an update from request to decision: the query is built and sent, the reply is saved to a
// file, its header is stripped, the description becomes a list of nodes, and the driver then drops
// the nodes whose file is already in place. The UpdateDriverTest cases do this against the
// simulator; the others feed texts and files directly, using writeTemp to put them into the caches
// folder. Update_V5::instance() is shared between tests, while a local V5Update starts with
// default conditions. User conditions are set, and the request built, before a reply is parsed,
// because uv decides which header is accepted.
std::string writeTemp(const std::string& name, const std::string& bytes) {
  const auto path = paths::caches() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

class UpdateDriverTest : public IdentificationSimTest {};

TEST_F(UpdateDriverTest, DownloadsTheDescriptionOverItsKeyIdAndChecksTheNodes) {
  ConsoleLines console;
  auto& driver = Update_V5::instance();
  const std::string url = sim.identificationBase() + "/update";
  const std::string path = (paths::caches() / "update.ini").string();
  ASSERT_TRUE(driver.downloadUpdateIni(path, url));
  EXPECT_TRUE(console.contains("*************   write update.ini to file   success"));
  auto log = sim.log("/update");
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("V6", log[0].decrypted["envelope"]);
  EXPECT_EQ(1, log[0].decrypted["server_key_number"]);  // the only key of key id 2's row
  const auto& request = log[0].decrypted["request"];
  EXPECT_EQ(config::value(config::kIdentificationUpdateMid), request["mid"]);
  EXPECT_EQ("mobileios", request["product"]);
  EXPECT_EQ("mobile", request["combo"]);
  EXPECT_EQ("11", request["ver"]);  // a user condition

  // The saved reply ends with the payload's zero byte.
  auto saved = paths::readFile(path);
  ASSERT_TRUE(saved);
  // The 8 is the length of "velk-sim", the bytes to skip before the description starts at its
  // product section. rfind with position 0 tests only the start of the text.
  EXPECT_EQ(0, saved->rfind("UPINIV1:8,velk-sim[mobileios]", 0));
  EXPECT_EQ('\0', saved->back());

  UpdateNodeList nodes = driver.parseUpdateIni(path);
  ASSERT_EQ(3u, nodes.size());
  ASSERT_TRUE(driver.pkgUpdateNode(nodes));
  EXPECT_EQ("app_package", driver.pkgUpdateNode(nodes)->node_name);
  EXPECT_EQ("修复设备识别", driver.pkgUpdateNode(nodes)->node_description);
  // Three nodes less the package node leave two files.
  EXPECT_EQ(2u, driver.filesUpdateNode(nodes));
  EXPECT_EQ(2, nodes[2]->node_update_type);  // patch data
  EXPECT_TRUE(nodes[1]->node_check.empty());  // "check" is not handed over
  EXPECT_TRUE(driver.checkIsNeedToUpdate(nodes));
  // The check removes nodes that need nothing, so an unchanged count means that all three are due.
  EXPECT_EQ(3u, nodes.size());
  EXPECT_EQ(2, driver.checkUpdateNodeRespringOrRestart(nodes));

  // A description whose file is already in place: nothing to do. The second
  // request of the key id runs in the session the first one opened.
  const std::string file = writeTemp("update_v5/vendor.db", "vendor table bytes");
  const std::string md5 = crypto::toHex(crypto::md5("vendor table bytes"));
  // The parser follows a chain of names: the product section names module db, files0 of [db] names
  // vendor, and [vendor] holds the properties of the node.
  sim.identification().update([&](sim::IdentificationState& s) {
    s.updateDescription = "[mobileios]\nmodule=db\n[db]\nfiles0=vendor\n[vendor]\nmd5=" + md5 + "\npath=" + file +
                          "\nrespring=1\n";
  });
  ASSERT_TRUE(driver.downloadUpdateIni(path, url));
  log = sim.log("/update");
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("V11", log[1].decrypted["envelope"]);
  nodes = driver.parseUpdateIni(path);
  ASSERT_EQ(1u, nodes.size());
  // This has to be asked before checkIsNeedToUpdate, which empties the list here; after that the
  // answer is 0.
  EXPECT_EQ(1, driver.checkUpdateNodeRespringOrRestart(nodes));
  EXPECT_FALSE(driver.checkIsNeedToUpdate(nodes));
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(0, driver.checkUpdateNodeRespringOrRestart(nodes));

  // With the service down the download fails and says so.
  sim::Fault down;
  down.server = "identification";
  down.kind = sim::FaultKind::Refuse;
  sim.addFault(down);
  EXPECT_FALSE(driver.downloadUpdateIni(path, url));
  EXPECT_TRUE(console.contains("Query fails! V5UPDATE_NET_ERROR"));
  sim.clearFaults();
}

TEST_F(UpdateDriverTest, AUserConditionOfUvZeroSwitchesToTheOldHeader) {
  ConsoleLines console;
  V5Update update;
  CurlHttpClient http;
  update.SetHttpClient(&http);
  // Mixed line ends, a key without a value and a value without a key stand next to uv=0, which
  // must still take effect.
  update.SetUserCond("uv=0\r\nempty=\r\n=novalue\nproduct=mobileios");
  const std::string path = (paths::caches() / "old.ini").string();
  ASSERT_TRUE(update.DownloadUpdateIni(sim.identificationBase() + "/update", 10000, path));
  EXPECT_EQ("0", sim.log("/update").at(0).decrypted["request"]["uv"]);
  EXPECT_EQ(0, update.uv());
  UpdateNodeList nodes;
  // With uv at 0 the parser accepts just the old header, so a result of 0 also shows that the
  // simulator answered in that form.
  EXPECT_EQ(0, update.ParseUpdateIni(path, nodes));
  EXPECT_EQ(3u, nodes.size());
}

// ---- the request body and the reply's forms, without a service ---------------------------

TEST(UpdateQuery, RequestBodyIsSortedKeyValueLines) {
  V5Update update;
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(update.BuildRequest(body));
  std::string mid;
  GetMid(CloudCommonHolder::instance(), mid);
  // The lines are sorted by key and each ends with CR LF. The mid is read through GetMid, so the
  // expected text follows the configuration.
  EXPECT_EQ("combo=mobile\r\nmid=" + mid + "\r\npa=x86\r\nproduct=mobileios\r\nuilang=936\r\nuv=1\r\n",
            std::string(body.begin(), body.end()));
  // A user condition replaces a default of the same key and adds a new key otherwise. Both are
  // merged before sorting, so zz lands after uv.
  update.SetUserCond("product=other\r\nzz=1");
  ASSERT_TRUE(update.BuildRequest(body));
  EXPECT_NE(std::string::npos, std::string(body.begin(), body.end()).find("product=other\r\nuilang=936\r\nuv=1\r\nzz=1"));
  EXPECT_EQ("other", update.product());
}

TEST(UpdateQuery, ReplyHeadersAndDescriptions) {
  // Gives three nodes: a and b from files0 and c from files1. The numbering stops at the missing
  // files2, so files3 is not read; absent has no section and is passed over; m2 has no files0 and
  // yields nothing.
  const std::string ini =
      "[mobileios]\nmodule=m1,absent,m2\n"
      "[m1]\nfiles0=a,b\nfiles1=c\nfiles3=never\n"
      "[m2]\nfiles1=skipped\n"
      "[a]\nver=1\nCheck=x\n[b]\nflag=4\n[c]\nmd5=ab\n";
  // In these cases -5 stands for a missing length, no text after the header or an entry without
  // its section, -6 for a length of 0 or beyond the end, and -8 for a description that yields no
  // nodes.
  struct Case {
    const char* name;
    std::string reply;
    int result;
    std::size_t nodes;
  };
  // Result and node count are separate because a failure may leave nodes behind. With
  // files0=a,gone,b the empty section a still makes a node, gone ends the parse with -5, and b is
  // not reached, so the count is 1.
  const Case cases[] = {
      {"prefix in lower case skips its N bytes", "upiniv1:5,12345" + ini, 0, 3},
      {"the length form starts right after the comma", "7," + ini, 0, 3},
      {"a prefix without a length", "UPINIV1:", -5, 0},
      {"a length of zero", "UPINIV1:0," + ini, -6, 0},
      {"fewer bytes than announced", "UPINIV1:900,abc", -6, 0},
      {"no text after the header", "UPINIV1:3,abc", -5, 0},
      {"the length form does not skip its N bytes", "1,\n" + ini, 0, 3},
      {"no product section", "1,\n[other]\nmodule=m1\n", -8, 0},
      {"a module without files0 gives nothing", "1,\n[mobileios]\nmodule=m2\n[m2]\nfiles1=a\n[a]\nver=1\n", -8, 0},
      {"an entry named without its section", "1,\n[mobileios]\nmodule=m\n[m]\nfiles0=a,gone,b\n[a]\n[b]\n", -5, 1},
      {"an empty file", "", -8, 0},
  };
  for (const auto& c : cases) {
    const std::string path = writeTemp("reply.ini", c.reply);
    V5Update update;
    UpdateNodeList nodes;
    EXPECT_EQ(c.result, update.ParseUpdateIni(path, nodes)) << c.name;
    EXPECT_EQ(c.nodes, nodes.size()) << c.name;
  }
  V5Update update;
  UpdateNodeList nodes;
  // A file that does not exist gives the same result as an empty one.
  EXPECT_EQ(-8, update.ParseUpdateIni((paths::caches() / "missing.ini").string(), nodes));

  // The old header: digits whose value is 0.
  V5Update old;
  old.SetUserCond("uv=0");
  std::vector<std::uint8_t> body;
  // The body is not looked at; the request is built so that uv=0 is in force before parsing.
  ASSERT_TRUE(old.BuildRequest(body));
  EXPECT_EQ(0, old.ParseUpdateIni(writeTemp("old.ini", "000" + ini), nodes));
  // A number other than 0 and a text without leading digits both give -9, though under the default
  // uv any such number before a comma, like the 7 above, is accepted.
  EXPECT_EQ(-9, old.ParseUpdateIni(writeTemp("old.ini", "5" + ini), nodes));
  EXPECT_EQ(-9, old.ParseUpdateIni(writeTemp("old.ini", ini), nodes));
}

// ---- nodes and digests ------------------------------------------------------------------

TEST(UpdateNodes, KeysChecksAndCounts) {
  const std::string present = writeTemp("node_file.bin", "abc");
  UpdateNode node;
  EXPECT_TRUE(node.addObj("ab12", "md5"));
  EXPECT_EQ("AB12", node.node_md5);
  EXPECT_FALSE(node.addObj("1", "Ver"));  // keys are exact
  // Setting the path hashes the file at once, and the digest is kept in upper case like node_md5,
  // so the two can be compared directly.
  EXPECT_TRUE(node.addObj(present, "path"));
  EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", node.node_cur_md5);
  // One key sets two fields: the method becomes 3 and the update type becomes 2. The key has to be
  // spelled exactly like this.
  EXPECT_TRUE(node.addObj("3", "diff_mehtod"));
  EXPECT_EQ(3, node.node_diff_method);
  EXPECT_EQ(2u, node.node_update_type);
  // The value is percent-decoded: %20 becomes a blank and the bytes E4 B8 AD one character. It
  // also takes the update type from 2 back to 1, so the order of the keys matters.
  EXPECT_TRUE(node.addObj("a%20b%E4%B8%AD", "description"));
  EXPECT_EQ("a b中", node.node_description);
  EXPECT_EQ(1u, node.node_type);
  EXPECT_EQ(1u, node.node_update_type);
  UpdateNode flagged;
  // Flag 4 gives type 1, the package node's type, and flag 3 gives type 2; a later flag replaces
  // the earlier one.
  flagged.addObj("4", "flag");
  EXPECT_EQ(1u, flagged.node_type);
  flagged.addObj("3", "flag");
  EXPECT_EQ(2u, flagged.node_type);

  // Builds nodes through addObj with text values, as a description would, so upper-casing, hashing
  // and the flag mapping all apply.
  auto make = [](const std::string& md5, const std::string& path, int flag = 0, int respring = 0, int restart = 0) {
    auto n = std::make_shared<UpdateNode>();
    n->addObj(md5, "md5");
    n->addObj(path, "path");
    n->addObj(std::to_string(flag), "flag");
    n->addObj(std::to_string(respring), "respring");
    n->addObj(std::to_string(restart), "restart");
    return n;
  };
  auto& driver = Update_V5::instance();
  EXPECT_EQ(-1, driver.update_v5_slience());
  UpdateNodeList nodes = {make("x", "", 0, 1), make("y", "", 4), make("z", "", 0, 1, 1), make("w", "")};
  EXPECT_EQ(3u, driver.filesUpdateNode(nodes));
  EXPECT_EQ(nodes[1], driver.pkgUpdateNode(nodes));
  // One node asks for a respring and another for both; the restart, 2, outranks the respring, 1.
  EXPECT_EQ(2, driver.checkUpdateNodeRespringOrRestart(nodes));
  EXPECT_EQ(0u, driver.filesUpdateNode({}));
  EXPECT_EQ(0u, driver.filesUpdateNode({nodes[1]}));
  EXPECT_EQ(nullptr, driver.pkgUpdateNode({nodes[0]}));

  // The file already carries the announced MD5 (compared in upper case): no
  // update; a missing file is always updated.
  UpdateNodeList check = {make("900150983cd24fb0d6963f7d28e17f72", present),
                          make("900150983cd24fb0d6963f7d28e17f72", present + ".missing")};
  // The digest of a missing file stays unset rather than empty, so it cannot match an announced
  // one.
  EXPECT_FALSE(check[1]->node_cur_md5);
  // The list is edited in place: the matching node is removed and the one with the missing file
  // stays.
  EXPECT_TRUE(driver.checkIsNeedToUpdate(check));
  ASSERT_EQ(1u, check.size());
  EXPECT_EQ(present + ".missing", check[0]->node_path);
}

// A description may name any file: one longer than a node may hash (a sparse
// 20 GB file here) is not read at all, and the whole description hashes no
// more than its budget; what is not hashed is simply updated.
TEST(UpdateNodes, WhatADescriptionMayHaveHashedIsBounded) {
  const std::string huge = writeTemp("huge.bin", "");
  std::filesystem::resize_file(huge, std::uint64_t{20} << 30);
  const std::string justOver = writeTemp("just_over.bin", "");
  // One byte over the limit is the smallest size that must be refused.
  std::filesystem::resize_file(justOver, UpdateNode::kMaxHashBytes + 1);
  for (const auto& path : {huge, justOver}) {
    UpdateNode node;
    // Leaving out the digest is not an error: the key is still accepted and the path is kept.
    EXPECT_TRUE(node.addObj(path, "path"));
    EXPECT_EQ(path, node.node_path);
    EXPECT_FALSE(node.node_cur_md5) << path;
  }

  // Three files of 4000 bytes within a budget of 10000: the third is not hashed.
  for (const char* name : {"b1.bin", "b2.bin", "b3.bin"}) writeTemp(name, std::string(4000, 'b'));
  std::string ini = "1,\n[mobileios]\nmodule=m\n[m]\nfiles0=n1,n2,n3\n";
  for (int i = 1; i <= 3; ++i) {
    ini += "[n" + std::to_string(i) + "]\npath=" + (paths::caches() / ("b" + std::to_string(i) + ".bin")).string() + "\n";
  }
  V5Update update;
  // The first two files use 8000 bytes. The third would bring the total to 12000, and the
  // remaining 2000 are not spent on a part of it.
  update.SetHashBudget(10000);
  UpdateNodeList nodes;
  ASSERT_EQ(0, update.ParseUpdateText(ini, nodes));
  ASSERT_EQ(3u, nodes.size());
  const std::string md5 = crypto::toHex(crypto::md5(std::string(4000, 'b')), true);
  EXPECT_EQ(md5, nodes[0]->node_cur_md5);
  EXPECT_EQ(md5, nodes[1]->node_cur_md5);
  EXPECT_FALSE(nodes[2]->node_cur_md5);
  // Each description has its budget anew.
  nodes.clear();
  ASSERT_EQ(0, update.ParseUpdateText(ini, nodes));
  // Were the 8000 bytes carried over, only 2000 would remain and this node would have no digest.
  EXPECT_EQ(md5, nodes[1]->node_cur_md5);
}

TEST(FileHashes, StreamTheFileThroughTheDigests) {
  const std::string small = writeTemp("hash_small.bin", "abc");
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", FileHash::md5HashOfFileAtPath(small));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", FileHash::sha1HashOfFileAtPath(small));
  EXPECT_EQ(0, FileHash::sha512HashOfFileAtPath(small)->rfind("ddaf35a193617aba", 0));
  // The Data variants return the raw digest, 64 bytes for SHA-512, where the others return hex
  // text.
  EXPECT_EQ(64u, FileHash::sha512HashDataOfFileAtPath(small)->size());

  // 12305 bytes, not a multiple of 4096, so reading in blocks of that size would end with a short
  // one of 17 bytes.
  std::string big(3 * 4096 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string large = writeTemp("hash_large.bin", big);
  EXPECT_EQ(crypto::md5(big), FileHash::md5HashDataOfFileAtPath(large));
  std::string md5, sha1;
  ASSERT_TRUE(FileHash::hashDataOfFileAtPath(large, &md5, &sha1));
  EXPECT_EQ(crypto::md5(big), md5);
  EXPECT_EQ(crypto::sha1(big), sha1);
  // Both outputs are required: a null one fails the call even though the other could be filled.
  EXPECT_FALSE(FileHash::hashDataOfFileAtPath(large, &md5, nullptr));

  EXPECT_FALSE(FileHash::md5HashOfFileAtPath(small + ".missing"));
  EXPECT_FALSE(FileHash::sha1HashDataOfFileAtPath(paths::caches().string()));  // a folder does not read
  EXPECT_FALSE(FileHash::md5HashOfFileAtPath("/dev/zero"));                     // nor does an endless device
}

TEST(CloudCommonHolderTest, MachineIdIsTheConfiguredOneInHexOrTheDefault) {
  CloudCommonHolder holder;
  EXPECT_EQ(1, holder.field3);
  EXPECT_EQ(5, holder.field20);
  std::string mid;
  // No mid has been set in the configuration yet, so this reads the default.
  ASSERT_TRUE(GetMid(holder, mid));
  EXPECT_EQ("6c1f0e9a3b7d42c58e2a9f4b1d3c5e70", mid);
  // The configured mid is raw bytes and comes out as two lower-case hex digits per byte, keeping
  // the leading zero: 0a ff becomes "0aff". The length is given explicitly.
  holder.config.set_mid(std::string("\x0a\xff", 2));
  ASSERT_TRUE(GetMid(holder, mid));
  EXPECT_EQ("0aff", mid);
  holder.config.set_mid("");
  ASSERT_TRUE(GetMid(holder, mid));
  EXPECT_EQ("", mid);
}

}  // namespace
}  // namespace velk::test
