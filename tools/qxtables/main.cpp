// qxtables: makes the two shared tables of a folder, and shows what a table holds.
//
//   qxtables create FOLDER [--force]   QX1.DBF and QX2.DBF in FOLDER
//   qxtables show TABLE                every record: number, deletion mark, fields
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/value.h"
#include "platform/tables/tables.h"

namespace {

const char* const kUsage =
    "usage: qxtables create FOLDER [--force]   make QX1.DBF and QX2.DBF in FOLDER\n"
    "       qxtables show TABLE                print every record of a table\n";

const char* const kExitCodes =
    "exit codes: 0 done; 1 a table that exists already, or cannot be made, opened or read;\n"
    "            2 a usage error\n";

// Wide enough for any server name, type, eigenvalue, value or data that programs exchange.
constexpr int kWide = 254;

struct TableError {
  std::string message;
};

std::vector<tables::FieldDef> textFields(const std::vector<std::pair<const char*, int>>& defs) {
  std::vector<tables::FieldDef> out;
  for (const auto& [name, width] : defs) out.push_back({name, 'C', width, 0});
  return out;
}

// A line on standard error; what it quotes (a path, a table's text) may hold any byte.
void complain(const std::string& text) { std::cerr << "qxtables: " << rt::terminalText(text) << "\n"; }

int usage(const std::string& complaint) {
  complain(complaint);
  std::cerr << kUsage;
  return 2;
}

int create(const std::string& folder, bool force) {
  struct Wanted {
    const char* file;
    std::vector<tables::FieldDef> fields;
  } wanted[] = {
      {"QX1.DBF", textFields({{"QX_F1", kWide}, {"QX_F2", kWide}, {"QX_F3", kWide}})},
      {"QX2.DBF", textFields({{"OP_CODE", 1},
                              {"QX_R1", kWide},
                              {"QX_R2", kWide},
                              {"QX_R3", kWide},
                              {"QX_R4", kWide},
                              {"QX_R5", 5}})},
  };
  // Refuse before making either, so that a refusal leaves the folder as it was.
  if (!force)
    for (const Wanted& w : wanted)
      if (files::fileExists(folder + "\\" + w.file)) {
        complain(files::hostPath(folder + "\\" + w.file) + " exists (use --force to replace it)");
        return 1;
      }
  std::vector<std::string> made;
  for (const Wanted& w : wanted) {
    std::string why;
    if (!tables::createTable(folder + "\\" + w.file, w.fields, force, &why)) {
      complain(why);
      if (!force)
        for (const std::string& m : made) std::remove(m.c_str());  // both or neither
      return 1;
    }
    made.push_back(files::hostPath(folder + "\\" + w.file));
    std::cout << "created " << rt::terminalText(made.back()) << "\n";
  }
  return 0;
}

// What another program wrote into the table, for the terminal: its Windows-1256 text as UTF-8,
// with no byte that the terminal would obey.
std::string shown(const std::string& cp1256) { return rt::terminalText(rt::cp1256ToUtf8(cp1256)); }

std::string shown(const rt::Value& v) {
  if (v.isText()) return "\"" + shown(rt::trimRight(v.text())) + "\"";
  return rt::terminalText(rt::displayForm(v));
}

// What a file that is not a regular one is, as a user would name it.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int show(const std::string& path) {
  // The table layer counts anything but a regular file as a folder; a user is told what it is.
  const std::string host = files::hostPath(path);
  struct stat st;
  if (!host.empty() && ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    complain(host + " is " + kindOf(st.st_mode) + ", not a table");
    return 1;
  }
  if (!tables::open(path, tables::Mode::Shared)) return 1;
  const std::vector<tables::FieldDef> defs = tables::fields();
  const long count = tables::recordCount();
  std::cout << rt::terminalText(tables::alias()) << ": " << count << (count == 1 ? " record" : " records") << "; fields";
  for (const tables::FieldDef& f : defs) {
    std::cout << " " << shown(f.name) << " " << shown(std::string(1, f.type)) << f.width;
    if (f.decimals) std::cout << "." << f.decimals;
  }
  std::cout << "\n";
  for (long n = 1; n <= count; ++n) {
    tables::go(n);
    if (tables::eof()) break;  // the file shrank meanwhile
    std::printf("%6ld %c", n, tables::deleted() ? '*' : ' ');
    for (const tables::FieldDef& f : defs) std::cout << " " << shown(f.name) << "=" << shown(tables::getField(f.name));
    std::cout << "\n";
  }
  tables::close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  rt::setErrorHandler(rt::makeClosure("QXTABLES", [](const rt::Args& a) -> rt::Value {
    const rt::ErrorObject& e = *a[0].error();
    std::string m = e.description.isText() ? e.description.text() : "error";
    if (!e.fileName.empty()) m += ": " + e.fileName;
    if (e.osCode == tables::kSharingViolation)
      m += " (held exclusively by another program)";
    else if (e.osCode != 0)
      m += std::string(" (") + std::strerror(static_cast<int>(e.osCode)) + ")";
    throw TableError{m};
  }));

  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command");
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      std::cout << kUsage << kExitCodes;
      return 0;
    }
  try {
    if (args[0] == "create") {
      bool force = false;
      std::vector<std::string> rest;
      for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--force")
          force = true;
        else if (!args[i].empty() && args[i][0] == '-')
          return usage("unknown option " + args[i]);
        else
          rest.push_back(args[i]);
      }
      if (rest.size() != 1) return usage("create takes one folder");
      return create(rest[0], force);
    }
    if (args[0] == "show") {
      if (args.size() != 2) return usage("show takes one table");
      return show(args[1]);
    }
    return usage("unknown command " + args[0]);
  } catch (const TableError& e) {
    complain(e.message);
    return 1;
  }
}
