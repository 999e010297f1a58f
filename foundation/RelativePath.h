// Checks a relative path that came from the web API, a web page or a peer before it
// becomes a local path, one component at a time: no "." or "..", nothing absolute,
// no NUL. "\" counts as a separator too, since the service's paths come from Windows
// machines. A path that passes stays inside the folder it is joined to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The components of `path` (split at "/" and "\", empty ones skipped). False when a
// component is "." or "..", the path starts with a separator, or it holds a NUL.
bool SplitRelativePath(std::string_view path, std::vector<std::string>& components);

bool IsSafeRelativePath(std::string_view path);
// The UTF-16 form, as the job blocks hold it; checked as UTF-8.
bool IsSafeRelativePath(std::u16string_view path);

// `folder` + "/" + the components joined with "/" (just `folder` for an empty path).
// False, `out` untouched, when the path is not safe.
bool JoinUnderFolder(std::string_view folder, std::string_view relative, std::string& out);
