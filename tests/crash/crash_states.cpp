// SPDX-License-Identifier: Apache-2.0
// The states a power cut can leave behind one command, built from its recorded calls.
//
//   crash_states TRACE UNIT BASE OUT
//   TRACE  strace -f -y -xx -s 1048576 -o TRACE of the command run on UNIT
//   UNIT   the unit's absolute path as the command saw it
//   BASE   a copy of the unit from before the command (absent when the command made it)
//   OUT    one directory per distinct state (0000, 0001, ...): files/ (what the state holds of
//          the paths the command touched), touched (those paths, one a line), what (how the cut
//          left it); and final/, the same for the end of the command with nothing lost
//
// The model is the one a file system promises, no more: a file's data is on the disk once
// an fsync of it returned, a directory's entries (made, renamed, removed) once an fsync of
// the directory returned, and nothing orders one file or directory against another but
// those fsyncs. Up to the cut each file and each directory keeps some prefix of its changes
// since its last fsync, and the change at that prefix's end may be a torn write (an append
// anywhere, bytes that were already there only at a sector's end).
// For every cut between two calls the states are: everything kept (a kill), everything
// unsynced lost, and each file or directory alone at each of its possible prefixes, torn or
// not, with the others all kept or all lost.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kNoFd = -1;
constexpr int kAtCwd = -100;

struct Node {
  bool dir = false;
  std::string data;
  unsigned mode = 0644;
};

// One change to the unit. A stream is what its durability follows: "d" + a directory for
// the entries of that directory, "f" + an inode number for a file's data and mode.
struct Op {
  enum class Kind { kWrite, kTruncate, kChmod, kCreate, kMkdir, kRename, kUnlink, kSync, kSyncAll };
  Kind kind = Kind::kWrite;
  std::string stream;
  int inode = -1;
  std::string path, to;
  std::uint64_t offset = 0;
  std::string bytes;
  unsigned mode = 0;
  std::string call;            // the trace's call, for the state's description
  std::uint64_t old_size = 0;  // a write's file size before it: below it the write overwrites
};

// A change to a file's data or mode (inode -1: none, as for a sync of everything).
Op file_op(Op::Kind kind, int inode) {
  Op op;
  op.kind = kind;
  op.inode = inode;
  return op;
}

// The unit as a name table over nodes.
struct Tree {
  std::map<std::string, int> names;
  std::vector<Node> nodes;
};

std::string parent_of(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A change to the entry PATH in its directory.
Op entry_op(Op::Kind kind, const std::string &path, int inode) {
  Op op = file_op(kind, inode);
  op.stream = "d" + parent_of(path);
  op.path = path;
  return op;
}

void apply(Tree &tree, const Op &op, std::optional<std::size_t> torn_at = std::nullopt) {
  switch (op.kind) {
    case Op::Kind::kWrite: {
      Node &node = tree.nodes[static_cast<std::size_t>(op.inode)];
      std::string bytes = torn_at ? op.bytes.substr(0, *torn_at) : op.bytes;
      if (node.data.size() < op.offset + bytes.size()) node.data.resize(op.offset + bytes.size(), '\0');
      node.data.replace(op.offset, bytes.size(), bytes);
      break;
    }
    case Op::Kind::kTruncate:
      tree.nodes[static_cast<std::size_t>(op.inode)].data.resize(op.offset, '\0');
      break;
    case Op::Kind::kChmod:
      tree.nodes[static_cast<std::size_t>(op.inode)].mode = op.mode;
      break;
    case Op::Kind::kCreate:
    case Op::Kind::kMkdir:
      tree.names[op.path] = op.inode;
      break;
    case Op::Kind::kRename: {
      auto found = tree.names.find(op.path);
      if (found == tree.names.end()) break;
      int inode = found->second;
      tree.names.erase(found);
      tree.names[op.to] = inode;
      break;
    }
    case Op::Kind::kUnlink:
      tree.names.erase(op.path);
      break;
    case Op::Kind::kSync:
    case Op::Kind::kSyncAll:
      break;
  }
}

std::string unhex(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The arguments of a call, split at the commas outside strings, arrays and structures.
std::vector<std::string> split_args(const std::string &text) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '[' || c == '{')) ++depth;
    if (!quoted && (c == ']' || c == '}')) --depth;
    if (!quoted && depth == 0 && c == ',') {
      args.push_back(current);
      current.clear();
      continue;
    }
    if (!(current.empty() && c == ' ')) current.push_back(c);
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

// Every quoted string of an argument, decoded and joined (writev's vector).
std::string strings_of(const std::string &arg) {
  std::string out;
  for (std::size_t i = 0; (i = arg.find('"', i)) != std::string::npos;) {
    auto end = arg.find('"', i + 1);
    if (end == std::string::npos) break;
    out += unhex(arg.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return out;
}

struct FdArg {
  int fd = kNoFd;
  std::string path;
};

FdArg fd_of(const std::string &arg) {
  FdArg out;
  auto open = arg.find('<');
  std::string number = arg.substr(0, open);
  if (number == "AT_FDCWD") {
    out.fd = kAtCwd;
  } else if (!number.empty() && std::isdigit(static_cast<unsigned char>(number[0])) != 0) {
    out.fd = std::stoi(number);
  }
  if (open != std::string::npos && arg.back() == '>')
    out.path = unhex(arg.substr(open + 1, arg.size() - open - 2));
  return out;
}

struct Call {
  std::string name;
  std::vector<std::string> args;
  long long result = -1;
  std::string result_path;
};

std::optional<Call> parse_call(const std::string &text) {
  auto paren = text.find('(');
  auto equals = text.rfind(") = ");
  if (paren == std::string::npos || equals == std::string::npos || equals < paren) return std::nullopt;
  Call call;
  call.name = text.substr(0, paren);
  call.args = split_args(text.substr(paren + 1, equals - paren - 1));
  std::string result = text.substr(equals + 4);
  if (result.empty() || result[0] == '?') return std::nullopt;
  call.result = std::strtoll(result.c_str(), nullptr, 0);
  auto open = result.find('<');
  auto close = result.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos && open < result.find(' ')) {
    call.result_path = unhex(result.substr(open + 1, close - open - 1));
  }
  return call;
}

std::string join(const std::string &dir, const std::string &name) {
  if (!name.empty() && name[0] == '/') return name;
  return dir + "/" + name;
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

class Recorder {
 public:
  Recorder(std::string unit, fs::path base) : unit_(std::move(unit)), base_(std::move(base)) {}

  void take(const Call &call, const std::string &line) {
    line_ = line;
    const std::string &n = call.name;
    if (call.result < 0) return;
    if (n == "open" || n == "openat" || n == "creat" || n == "openat2") {
      opened(call);
    } else if (n == "close") {
      fds_.erase(fd_of(call.args.at(0)).fd);
    } else if (n == "write" || n == "pwrite64" || n == "writev") {
      written(call);
    } else if (n == "lseek") {
      auto found = fds_.find(fd_of(call.args.at(0)).fd);
      if (found != fds_.end()) found->second.offset = static_cast<std::uint64_t>(call.result);
    } else if (n == "ftruncate") {
      auto found = fds_.find(fd_of(call.args.at(0)).fd);
      if (found != fds_.end() && !found->second.dir) {
        Op op = file_op(Op::Kind::kTruncate, found->second.inode);
        op.offset = std::stoull(call.args.at(1));
        add(std::move(op));
      }
    } else if (n == "fchmod") {
      auto found = fds_.find(fd_of(call.args.at(0)).fd);
      if (found != fds_.end() && !found->second.dir) {
        Op op = file_op(Op::Kind::kChmod, found->second.inode);
        op.mode = static_cast<unsigned>(std::stoul(call.args.at(1), nullptr, 8));
        add(std::move(op));
      }
    } else if (n == "fsync" || n == "fdatasync") {
      synced(call);
    } else if (n == "sync" || n == "syncfs") {
      add(file_op(Op::Kind::kSyncAll, -1));
    } else if (n == "rename" || n == "renameat" || n == "renameat2") {
      renamed(call);
    } else if (n == "unlink" || n == "unlinkat" || n == "rmdir") {
      std::string path = n == "unlinkat" ? join(fd_of(call.args.at(0)).path, strings_of(call.args.at(1)))
                                         : strings_of(call.args.at(0));
      auto rel = relative(path);
      if (rel && known(*rel)) add(entry_op(Op::Kind::kUnlink, *rel, -1));
    } else if (n == "mkdir" || n == "mkdirat") {
      bool at = n == "mkdirat";
      std::string path =
          at ? join(fd_of(call.args.at(0)).path, strings_of(call.args.at(1))) : strings_of(call.args.at(0));
      auto rel = relative(path);
      if (!rel || rel->empty()) return;
      Node dir;
      dir.dir = true;
      dir.mode = static_cast<unsigned>(std::stoul(call.args.at(at ? 2 : 1), nullptr, 8));
      int inode = new_node(dir);
      created_dirs_.insert(*rel);
      add(entry_op(Op::Kind::kMkdir, *rel, inode));
    }
  }

  const std::vector<Op> &ops() const { return ops_; }
  const Tree &initial() const { return initial_; }
  const std::set<std::string> &touched() const { return touched_; }
  const std::set<std::string> &created_dirs() const { return created_dirs_; }

 private:
  struct OpenFile {
    int inode = -1;
    std::uint64_t offset = 0;
    bool append = false;
    bool dir = false;
    std::string path;
  };

  std::optional<std::string> relative(const std::string &path) const {
    if (path == unit_) return std::string();
    if (path.size() > unit_.size() && path.compare(0, unit_.size(), unit_) == 0 &&
        path[unit_.size()] == '/') {
      return path.substr(unit_.size() + 1);
    }
    return std::nullopt;
  }

  int new_node(Node node) {
    initial_.nodes.push_back(node);
    live_.nodes.push_back(std::move(node));
    return static_cast<int>(live_.nodes.size()) - 1;
  }

  // A path the command reaches that the model has not seen: as the copy from before held it.
  bool known(const std::string &rel) {
    if (live_.names.count(rel) != 0) return true;
    if (loaded_.count(rel) != 0 || rel.empty()) return false;
    loaded_.insert(rel);
    std::error_code error;
    fs::path where = base_ / rel;
    auto status = fs::symlink_status(where, error);
    if (error || !fs::exists(status)) return false;
    Node node;
    node.dir = fs::is_directory(status);
    node.mode = static_cast<unsigned>(status.permissions()) & 07777;
    if (!node.dir) {
      std::ifstream in(where, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      node.data = bytes.str();
      touched_.insert(rel);
    }
    int inode = new_node(node);
    initial_.names[rel] = inode;
    live_.names[rel] = inode;
    return true;
  }

  void add(Op op) {
    op.call = line_;
    if (op.stream.empty() && op.inode >= 0) op.stream = "f" + std::to_string(op.inode);
    if (op.kind == Op::Kind::kCreate || op.kind == Op::Kind::kMkdir) touched_.insert(op.path);
    if (op.kind == Op::Kind::kRename) touched_.insert(op.to);
    apply(live_, op);
    ops_.push_back(std::move(op));
  }

  void opened(const Call &call) {
    int fd = static_cast<int>(call.result);
    fds_.erase(fd);
    auto rel = relative(call.result_path);
    if (!rel) return;
    std::string flags = call.name == "creat"   ? "O_CREAT|O_WRONLY|O_TRUNC"
                        : call.args.size() > 1 ? call.args[1]
                                               : "";
    std::size_t mode_arg = 2;
    if (call.name == "openat") {
      flags = call.args.at(2);
      mode_arg = 3;
    }
    std::optional<unsigned> how_mode;
    if (call.name == "openat2") {
      // The flags and the mode are fields of the open_how structure.
      flags = call.args.at(2);
      auto at = flags.find("mode=");
      if (at != std::string::npos)
        how_mode = static_cast<unsigned>(std::stoul(flags.substr(at + 5), nullptr, 8));
      mode_arg = call.args.size();
    }
    if (call.name == "creat") mode_arg = 1;
    if (flags.find("O_DIRECTORY") != std::string::npos || flags.find("O_PATH") != std::string::npos) {
      fds_[fd] = OpenFile{-1, 0, false, true, *rel};
      return;
    }
    if (!known(*rel)) {
      if (flags.find("O_CREAT") == std::string::npos) return;
      unsigned mode = how_mode ? *how_mode
                      : call.args.size() > mode_arg
                          ? static_cast<unsigned>(std::stoul(call.args[mode_arg], nullptr, 8))
                          : 0644;
      Node file;
      file.mode = mode & ~umask_;
      int inode = new_node(file);
      add(entry_op(Op::Kind::kCreate, *rel, inode));
    }
    int inode = live_.names.at(*rel);
    if (live_.nodes[static_cast<std::size_t>(inode)].dir) {
      fds_[fd] = OpenFile{inode, 0, false, true, *rel};
      return;
    }
    bool writes = flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos;
    if (writes && flags.find("O_TRUNC") != std::string::npos) add(file_op(Op::Kind::kTruncate, inode));
    fds_[fd] = OpenFile{inode, 0, flags.find("O_APPEND") != std::string::npos, false, *rel};
  }

  void written(const Call &call) {
    auto found = fds_.find(fd_of(call.args.at(0)).fd);
    if (found == fds_.end() || found->second.dir) return;
    OpenFile &file = found->second;
    std::string bytes = strings_of(call.args.at(1)).substr(0, static_cast<std::size_t>(call.result));
    std::uint64_t offset = file.offset;
    if (call.name == "pwrite64") {
      offset = std::stoull(call.args.at(3));
    } else if (file.append) {
      offset = live_.nodes[static_cast<std::size_t>(file.inode)].data.size();
    }
    if (call.name != "pwrite64") file.offset = offset + bytes.size();
    Op op = file_op(Op::Kind::kWrite, file.inode);
    op.offset = offset;
    op.old_size = live_.nodes[static_cast<std::size_t>(file.inode)].data.size();
    op.bytes = std::move(bytes);
    add(std::move(op));
  }

  void synced(const Call &call) {
    auto found = fds_.find(fd_of(call.args.at(0)).fd);
    if (found == fds_.end()) return;
    if (found->second.dir) {
      Op op = file_op(Op::Kind::kSync, -1);
      op.stream = "d" + found->second.path;
      add(std::move(op));
    } else {
      add(file_op(Op::Kind::kSync, found->second.inode));
    }
  }

  void renamed(const Call &call) {
    bool at = call.name != "rename";
    std::string from =
        at ? join(fd_of(call.args.at(0)).path, strings_of(call.args.at(1))) : strings_of(call.args.at(0));
    std::string to =
        at ? join(fd_of(call.args.at(2)).path, strings_of(call.args.at(3))) : strings_of(call.args.at(1));
    auto rel_from = relative(from);
    auto rel_to = relative(to);
    if (!rel_from || !rel_to || !known(*rel_from)) return;
    known(*rel_to);
    Op op = entry_op(Op::Kind::kRename, *rel_to, -1);
    op.path = *rel_from;
    op.to = *rel_to;
    add(std::move(op));
  }

  std::string unit_;
  fs::path base_;
  // The command ran under this program's umask: both are the script's.
  unsigned umask_ = current_umask();
  Tree initial_, live_;
  std::map<int, OpenFile> fds_;
  std::vector<Op> ops_;
  std::set<std::string> loaded_, touched_, created_dirs_;
  std::string line_;
};

// The calls of a trace, the halves of a call that another thread interrupted joined.
std::vector<std::pair<Call, std::string>> read_trace(const std::string &file) {
  std::ifstream in(file);
  std::map<std::string, std::string> pending;
  std::vector<std::pair<Call, std::string>> calls;
  for (std::string line; std::getline(in, line);) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string pid = line.substr(0, space);
    std::string text = line.substr(line.find_first_not_of(' ', space));
    const std::string unfinished = " <unfinished ...>";
    if (text.size() > unfinished.size() &&
        text.compare(text.size() - unfinished.size(), unfinished.size(), unfinished) == 0) {
      pending[pid] = text.substr(0, text.size() - unfinished.size());
      continue;
    }
    if (text.rfind("<... ", 0) == 0) {
      auto resumed = text.find(" resumed>");
      if (resumed == std::string::npos || pending.count(pid) == 0) continue;
      text = pending[pid] + text.substr(resumed + 9);
      pending.erase(pid);
    }
    if (auto call = parse_call(text)) {
      std::string shown = text.substr(0, text.find('('));
      calls.emplace_back(std::move(*call), shown);
    }
  }
  return calls;
}

// Where each stream stands at a cut: changes made, and changes made durable by an fsync.
struct Standing {
  std::size_t made = 0, durable = 0;
};

struct Choice {
  std::map<std::string, std::size_t> keep;  // changes kept per stream
  std::string torn_stream;                  // whose last kept change is torn
  std::size_t torn_length = 0;              // to this many of its bytes
};

Tree replay(const Tree &initial, const std::vector<Op> &ops, std::size_t cut, const Choice &choice) {
  Tree tree = initial;
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < cut; ++i) {
    const Op &op = ops[i];
    if (op.kind == Op::Kind::kSync || op.kind == Op::Kind::kSyncAll) continue;
    std::size_t position = seen[op.stream]++;
    std::size_t keep = choice.keep.at(op.stream);
    if (position >= keep) continue;
    if (position + 1 == keep && choice.torn_stream == op.stream) {
      apply(tree, op, choice.torn_length);
    } else {
      apply(tree, op);
    }
  }
  return tree;
}

// A created directory that the state lost takes what was made in it along.
bool present(const Tree &tree, const std::string &path, const std::set<std::string> &created_dirs) {
  if (tree.names.count(path) == 0) return false;
  for (std::string dir = parent_of(path); !dir.empty(); dir = parent_of(dir)) {
    if (created_dirs.count(dir) != 0 && tree.names.count(dir) == 0) return false;
  }
  return true;
}

// What a state holds of the touched paths, one line each, for telling states apart.
std::string fingerprint(const Tree &tree, const std::set<std::string> &touched,
                        const std::set<std::string> &created_dirs) {
  std::string out;
  for (const auto &path : touched) {
    out += path;
    if (!present(tree, path, created_dirs)) {
      out += " -\n";
      continue;
    }
    const Node &node = tree.nodes[static_cast<std::size_t>(tree.names.at(path))];
    out += node.dir ? " d " : " f ";
    out += std::to_string(node.mode) + " " + std::to_string(node.data.size()) + " " +
           std::to_string(std::hash<std::string>{}(node.data)) + "\n";
  }
  return out;
}

void write_state(const fs::path &dir, const Tree &tree, const Recorder &recorder, const std::string &what) {
  fs::create_directories(dir / "files");
  std::ofstream touched(dir / "touched");
  for (const auto &path : recorder.touched()) {
    touched << path << '\n';
    if (!present(tree, path, recorder.created_dirs())) continue;
    const Node &node = tree.nodes[static_cast<std::size_t>(tree.names.at(path))];
    fs::path where = dir / "files" / path;
    if (node.dir) {
      fs::create_directories(where);
    } else {
      fs::create_directories(where.parent_path());
      std::ofstream(where, std::ios::binary) << node.data;
    }
    fs::permissions(where, static_cast<fs::perms>(node.mode), fs::perm_options::replace);
  }
  // Directories first made by the command get their own modes once their files are in.
  std::ofstream(dir / "what") << what << '\n';
}

// Where a write can be torn, as the lengths of it that reach the disk. A disk writes a sector
// whole, so bytes that were already in the file are replaced a sector at a time; an append
// can end anywhere (the new size committed before all of its data). Quick: in half, or at
// the first point that can tear; full: at every such byte (16 points of a long append).
std::vector<std::size_t> tear_points(const Op &write, bool every) {
  constexpr std::uint64_t kSector = 512;
  constexpr std::size_t kShortWrite = 64, kLongPoints = 16;
  const std::size_t size = write.bytes.size();
  auto can_tear = [&](std::size_t length) {
    const std::uint64_t end = write.offset + length;
    return end > write.old_size || end % kSector == 0;
  };
  std::set<std::size_t> points;
  if (size <= kShortWrite) {
    for (std::size_t i = 1; i < size; ++i) points.insert(i);
  } else {
    for (std::size_t i = 1; i < kLongPoints; ++i) points.insert(size * i / kLongPoints);
    points.insert(1);
    points.insert(size - 1);
  }
  for (std::uint64_t end = (write.offset / kSector + 1) * kSector; end < write.offset + size;
       end += kSector) {
    points.insert(static_cast<std::size_t>(end - write.offset));
  }
  std::vector<std::size_t> tears;
  for (std::size_t length : points) {
    if (can_tear(length)) tears.push_back(length);
  }
  if (every || tears.empty()) return tears;
  if (can_tear(size / 2)) return {size / 2};
  return {tears.front()};
}

std::string name_of(const std::string &stream, const std::vector<Op> &ops) {
  if (stream[0] == 'd')
    return "the entries of " + (stream.size() == 1 ? std::string("the unit") : stream.substr(1) + "/");
  for (const auto &op : ops) {
    if (op.stream == stream && !op.path.empty()) return op.path;
  }
  for (const auto &op : ops) {
    if ((op.kind == Op::Kind::kCreate) && "f" + std::to_string(op.inode) == stream) return op.path;
  }
  return "file " + stream.substr(1);
}

}  // namespace

int main(int argc, char **argv) {
  // --full: each file or directory varied alone at every cut, not only at the cuts just before
  // an fsync and at the end (where what is unsynced is the most), and a write torn at each of
  // its bytes (at 16 points of a long one), not only in half.
  const bool full = argc > 1 && std::string(argv[1]) == "--full";
  if (full) {
    --argc;
    ++argv;
  }
  if (argc != 5) {
    std::cerr << "usage: crash_states [--full] TRACE UNIT BASE OUT\n";
    return 2;
  }
  Recorder recorder(argv[2], argv[3]);
  for (const auto &[call, shown] : read_trace(argv[1])) recorder.take(call, shown);
  const std::vector<Op> &ops = recorder.ops();

  // Streams' names: a file's is its path when the command first reached it.
  std::map<std::string, std::string> names;
  {
    std::map<int, std::string> paths;
    for (const auto &[path, inode] : recorder.initial().names) paths[inode] = path;
    for (const auto &op : ops) {
      if (op.kind == Op::Kind::kCreate) paths[op.inode] = op.path;
    }
    for (const auto &op : ops) {
      if (op.stream.empty() || names.count(op.stream) != 0) continue;
      names[op.stream] = op.stream[0] == 'd'          ? name_of(op.stream, ops)
                         : paths.count(op.inode) != 0 ? paths[op.inode]
                                                      : "a file";
    }
  }

  std::unordered_set<std::string> seen;
  std::size_t count = 0;
  const fs::path out = argv[4];
  auto emit = [&](std::size_t cut, const Choice &choice, const std::string &what) {
    Tree tree = replay(recorder.initial(), ops, cut, choice);
    if (!seen.insert(fingerprint(tree, recorder.touched(), recorder.created_dirs())).second) return;
    char number[16];
    std::snprintf(number, sizeof number, "%04zu", count++);
    write_state(out / number, tree, recorder, what);
  };

  std::map<std::string, Standing> standing;
  for (const auto &op : ops) standing[op.stream];
  standing.erase("");
  for (std::size_t cut = 0; cut <= ops.size(); ++cut) {
    if (cut > 0) {
      const Op &op = ops[cut - 1];
      if (op.kind == Op::Kind::kSyncAll) {
        for (auto &[stream, where] : standing) where.durable = where.made;
      } else if (op.kind == Op::Kind::kSync) {
        standing[op.stream].durable = standing[op.stream].made;
      } else {
        ++standing[op.stream].made;
      }
    }
    const std::string when =
        cut == 0 ? "before the first change" : "after " + ops[cut - 1].call + " #" + std::to_string(cut);
    Choice all, lost;
    for (const auto &[stream, where] : standing) {
      all.keep[stream] = where.made;
      lost.keep[stream] = where.durable;
    }
    emit(cut, all, "cut " + when + ", everything kept");
    emit(cut, lost, "cut " + when + ", every unsynced change lost");
    const bool before_sync =
        cut == ops.size() || ops[cut].kind == Op::Kind::kSync || ops[cut].kind == Op::Kind::kSyncAll;
    if (!full && !before_sync) continue;
    for (const auto &[stream, where] : standing) {
      for (std::size_t keep = where.durable; keep <= where.made; ++keep) {
        const Op *last = nullptr;
        if (keep > 0) {
          std::size_t seen_ops = 0;
          for (std::size_t i = 0; i < cut; ++i) {
            if (ops[i].stream == stream && ops[i].kind != Op::Kind::kSync && ++seen_ops == keep)
              last = &ops[i];
          }
        }
        // 0: the last kept change whole; otherwise torn to that many bytes.
        std::vector<std::size_t> tears = {0};
        if (keep > where.durable && last != nullptr && last->kind == Op::Kind::kWrite &&
            last->bytes.size() >= 2) {
          for (std::size_t length : tear_points(*last, full)) tears.push_back(length);
        }
        for (std::size_t tear : tears) {
          const bool torn = tear != 0;
          std::string kept = torn ? ", its last write torn to " + std::to_string(tear) + " of " +
                                        std::to_string(last->bytes.size()) + " bytes"
                                  : "";
          std::string part = names[stream] + " keeps " + std::to_string(keep - where.durable) + " of " +
                             std::to_string(where.made - where.durable) + " unsynced changes" + kept;
          for (const Choice *others : {&all, &lost}) {
            Choice choice = *others;
            choice.keep[stream] = keep;
            if (torn) {
              choice.torn_stream = stream;
              choice.torn_length = tear;
            }
            emit(cut, choice,
                 "cut " + when + ", " + part +
                     (others == &all ? ", the rest kept" : ", the rest unsynced lost"));
          }
        }
      }
    }
  }
  // What the command itself left, for checking the model against the unit it ran on.
  Choice end;
  for (const auto &[stream, where] : standing) end.keep[stream] = where.made;
  write_state(out / "final", replay(recorder.initial(), ops, ops.size(), end), recorder,
              "the command's own end");
  std::cout << count << '\n';
  return 0;
}
