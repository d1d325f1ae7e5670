/*
 * Takes DOS paths and names apart by plain string work, with no state kept between calls.
 * splitComponents turns a path into a list of names, and stayOnDrive resolves the dots of such a
 * list in place. dosMatch cuts pattern and name at their last dot and gives each half to
 * wildMatch, so a star in the base cannot take in the extension.
 */
#include "platform/dospath.h"

#include "platform/ascii.h"

namespace platform {

namespace {

// Remembers just the latest star: on a mismatch that star takes one more character and the match
// goes on from there. With A*C against ABCC the star first takes B, the C after it matches too
// early, and the retry has the star take BC.
bool wildMatch(std::string_view pat, std::string_view s) {
  size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && (pat[p] == '?' || upperAscii(pat[p]) == upperAscii(s[i]))) {
      ++p;
      ++i;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Leftover stars stand for no characters, but a leftover ? needs one: AB? does not match AB.
  return p == pat.size();
}

}  // namespace

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upperAscii(c);
  return r;
}

std::string_view withoutTrailingBlanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t cut = path.find_first_of("\\/");
    std::string_view name = withoutTrailingBlanks(path.substr(0, cut));
    if (!name.empty()) parts.emplace_back(name);
    path.remove_prefix(cut == std::string_view::npos ? path.size() : cut + 1);
  }
  return parts;
}

bool hasDrive(std::string_view dosPath) {
  return dosPath.size() >= 2 && dosPath[1] == ':' && dosPath[0] != '/';
}

void stayOnDrive(std::vector<std::string>& parts) {
  size_t kept = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (kept > 0) --kept;
      continue;
    }
    // kept never passes i, so names move down over entries already dealt with; the test avoids
    // moving a string onto itself, which may empty it. A, .., .., B ends as B alone.
    if (kept != i) parts[kept] = std::move(parts[i]);
    ++kept;
  }
  parts.resize(kept);
}

std::string folderPartOf(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut != std::string_view::npos) return std::string(dosPath.substr(0, cut + 1));
  return std::string(dosPath.substr(0, dosPath.size() >= 2 && dosPath[1] == ':' ? 2 : 0));
}

std::string_view extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string joinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string hostFolderOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : hostPath.substr(0, slash);
}

bool dosMatch(std::string_view pattern, std::string_view name) {
  // A lone star has an empty extension part, so without this line it would miss A.MSG.
  if (pattern == "*" || pattern == "*.*") return true;
  size_t pd = pattern.rfind('.'), nd = name.rfind('.');
  std::string_view pb = pattern.substr(0, pd),
                   pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  std::string_view nb = name.substr(0, nd), ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  return wildMatch(pb, nb) && wildMatch(pe, ne);
}

}  // namespace platform
