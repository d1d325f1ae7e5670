// DOS paths on a Linux disk: the rules that take a DOS path apart (as the
// configuration gives it: C:\OPUS\MAIL\12.MSG) before it is looked up on
// the host, and the DOS rules of names.
//
//  - "X:..." starts at the host folder set for drive X (DosDisk); a path
//    that starts with "/" is a host path already, taken as written; any
//    other path starts in the current folder.
//  - "\" and "/" both separate folders; empty components count for nothing,
//    and the trailing blanks of a name too (DOS pads its names with blanks).
//  - On a drive, "." is the folder itself and ".." its parent, and the
//    root's ".." is the root, as on DOS: C:\..\X.LOG is C:\X.LOG, so no path
//    of a drive leaves its host folder.
//  - Names compare without regard to the case of their ASCII letters, and a
//    pattern matches a name as DOS matches 8.3 names ("*.msg" matches every
//    name with the extension MSG).
//
// Everything here is pure computation on strings: no file is touched.
#ifndef QUIL_PLATFORM_DOSPATH_H_
#define QUIL_PLATFORM_DOSPATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// name with its ASCII letters upper-cased.
std::string upperName(std::string_view name);

// A DOS name has no trailing blanks (its 8.3 fields are padded with them), so
// "MAIL.LOG " names MAIL.LOG, as a value that runs to the end of its
// configuration line may give it.
std::string_view withoutTrailingBlanks(std::string_view name);

// The components of path, each without its trailing blanks, empty ones left
// out.
std::vector<std::string> splitComponents(std::string_view path);

// Whether dosPath starts with a drive letter ("C:").
bool hasDrive(std::string_view dosPath);

// The components of a path on a drive as DOS takes them ("." dropped, ".."
// taking the one before it, never above the root).
void stayOnDrive(std::vector<std::string>& parts);

// The DOS folder of a path: all before its last component, drive included.
std::string folderPartOf(std::string_view dosPath);

// The extension of name (after its last "."); empty when it has none.
std::string_view extensionOf(std::string_view name);

// The host path of name in the host folder dir (name alone for an empty
// dir).
std::string joinHost(const std::string& dir, const std::string& name);

// The host folder that holds the host file hostPath ("." for a bare name).
std::string hostFolderOf(const std::string& hostPath);

// DOS matching of a name against a pattern with the wildcards * and ?:
// base and extension apart, without regard to case.
bool dosMatch(std::string_view pattern, std::string_view name);

}  // namespace platform

#endif  // QUIL_PLATFORM_DOSPATH_H_
