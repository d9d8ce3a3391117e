// One text made of several, in a single allocation: concat("[", a, "]-[", b, "]").
//
// Besides sparing the copies of a chain of "+", it keeps clear of a false
// -Wrestrict warning of g++ 12 at -O3 (its bug 105329/105651): a literal put
// in front of a temporary string ("[" + f()) or assigned to a string can make
// the optimiser "see" an overlapping copy, which stops a build with warnings
// as errors. Where that warning appears, write the text with concat, +=, or
// a string made first (std::string("0")).
#pragma once

#include <string>
#include <string_view>

namespace velk {

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  out.reserve((std::string_view(parts).size() + ... + 0));
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace velk
