#pragma once
// Frame layouts as data: a kspgen profile written as words, one key=value each, in a file or
// built in. The kspgen command line takes the same words as --key value.
//   core=1|2|8|9 edges=2|3|4 emitters=X[xY] pitch=T gap=T margin=T line=G:SLANT[:LEVEL]...
//   corners=on|off zones=auto|CxR board-nodes=N beam-width=N
// SLANT is a receiver offset in elements or an angle such as 25deg; '#' starts a comment.
// The first line= word replaces the default scan lines; later ones add to them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ksp/ksp_generator.h"

namespace nuvix::sim {

// Applies one word to the profile. Angles of line= are taken against the element counts the
// profile has when the line is applied, so emitters= should come first.
bool ApplyKspProfileWord(std::string_view key, std::string_view value, KspProfile* profile,
                         std::string* error);

// Whether the key is one of the profile's words (core, edges, emitters, ...).
bool IsKspProfileKey(std::string_view key);

// Applies every word of the text in order; false with "line N: ..." on the first bad word.
bool ParseKspProfile(std::string_view text, KspProfile* profile, std::string* error);

// Built-in frame layouts per core family, for core tests that run on every family.
std::vector<std::string_view> BuiltinKspProfileNames();
std::optional<std::string_view> BuiltinKspProfileText(std::string_view name);

// A built-in name or the path of a profile file.
bool LoadKspProfile(const std::string& nameOrPath, KspProfile* profile, std::string* error);

}  // namespace nuvix::sim
