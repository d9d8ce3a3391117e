// Builds the shipped identification database: the empty cache tables
// "deviceinfo" (with its index on the key) and "device_info" (of the local
// MAC table) and the vendor table "mac2brand", whose key is the first five
// hexadecimal digits of a MAC. The rows come from the IEEE registry of
// assignments (MA-L, MA-M, MA-S and IAB, as CSV files): a five-digit key gets
// a brand only when every assignment under it names one organisation, so a
// key shared by several makers (or handed out in smaller blocks) names none.
//
// usage: velk-vendor-table OUT.db FILE.csv...
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One CSV record (RFC 4180 quoting); false at the end of the input.
bool readRecord(std::istream& in, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false, any = false;
  char c;
  while (in.get(c)) {
    any = true;
    if (quoted) {
      if (c == '"') {
        if (in.peek() == '"') {
          field.push_back('"');
          in.get();
        } else {
          quoted = false;
        }
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      break;
    } else if (c != '\r') {
      field.push_back(c);
    }
  }
  if (!any) return false;
  fields.push_back(std::move(field));
  return true;
}

// White space trimmed and runs of it made one space.
std::string normalise(const std::string& s) {
  std::string out;
  bool space = false;
  for (unsigned char c : s) {
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::cerr << "velk-vendor-table: " << (error ? error : "error") << "\n";
  sqlite3_free(error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: velk-vendor-table OUT.db FILE.csv...\n";
    return 2;
  }
  std::map<std::string, std::set<std::string>> owners;  // five-digit key -> organisations
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::cerr << "velk-vendor-table: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::vector<std::string> f;
    bool header = true;
    while (readRecord(in, f)) {
      if (header) {
        header = false;
        continue;
      }
      if (f.size() < 3) continue;
      const std::string assignment = normalise(f[1]);
      if (assignment.size() < 6) continue;
      bool hex = true;
      for (char c : assignment) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
      if (!hex) continue;
      std::string key = assignment.substr(0, 5);
      for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      owners[key].insert(normalise(f[2]));
    }
  }

  const std::filesystem::path out = argv[1];
  const std::filesystem::path tmp = out.string() + ".tmp";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  std::filesystem::create_directories(out.parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
    std::cerr << "velk-vendor-table: cannot create " << tmp << "\n";
    sqlite3_close(db);
    return 1;
  }
  bool ok = exec(db,
                 "create table if not exists deviceinfo (id integer primary key autoincrement, mac_md5 text, "
                 "brand text, model text, product_name text, create_date date)") &&
            exec(db, "create index if not exists deviceinfo_mac_md5 on deviceinfo (mac_md5)") &&
            exec(db, "create table device_info (mac_md5 text, brand text, model text, product_name text)") &&
            exec(db, "create table mac2brand (shortMac text primary key, brand text)") && exec(db, "begin");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "insert into mac2brand (shortMac, brand) values (?, ?)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  std::size_t rows = 0;
  for (const auto& [key, names] : owners) {
    if (!ok) break;
    if (names.size() != 1) continue;
    const std::string& brand = *names.begin();
    // Not a maker: blocks kept unnamed or handed out again in smaller pieces.
    if (brand.empty() || brand == "Private" || brand == "IEEE Registration Authority") continue;
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, brand.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    ++rows;
  }
  sqlite3_finalize(insert);
  ok = ok && exec(db, "commit");
  sqlite3_close(db);
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    std::cerr << "velk-vendor-table: cannot write " << out << ": " << ec.message() << "\n";
    return 1;
  }
  std::cout << "velk-vendor-table: " << rows << " vendor keys of " << owners.size() << " in " << out.string() << "\n";
  return 0;
}
