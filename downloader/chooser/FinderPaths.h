// Path rules of the folder chooser: which entries of a folder it lists, where "up"
// leads, and which typed or shown paths it accepts.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace finder {

// Names of the visible sub-folders of `folder` (links to folders included), by name;
// empty when the folder cannot be read or is no absolute path.
std::vector<QString> ListSubFolders(const std::string& folder);

// `folder` joined with a name.
std::string JoinPath(const std::string& folder, const QString& name);

// Drops one trailing "/", never the root's.
std::string WithoutTrailingSlash(const std::string& path);

// The folder above: everything before the last "/", "/" for a top-level folder,
// nothing when there is no "/".
std::string ParentFolder(const std::string& path);

// An absolute path of an existing folder (a link to one counts).
bool IsExistingFolder(const std::string& path);

}  // namespace finder
