#pragma once
// The files a data folder holds besides its database, relative to the
// folder. A folder whose database is there without them was left half made
// and is refused (KnowledgeBase.h); qakb-cli's quick search, which loads no
// Qt, checks them the same way.
namespace qakb {

constexpr const char *kDataFolderFiles[] = {"Files/Font.ini", "Files/Markaz.rtf", "Files/Site.rtf",
                                            "Files/Pasokh.rtf"};

} // namespace qakb
