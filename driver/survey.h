#pragma once
// The clips a tags file is checked against: the run's own walk, reading
// each clip under a shared lock as a report does, before anything is
// touched.
#include <vector>

#include "core/file_buffer.h"
#include "driver/file_list.h"
#include "driver/options.h"
#include "platform/file.h"
#include "tags/tags_file.h"

namespace sw {

// Every clip the run would process, as it is now. Leaves the current
// directory as it found it; says nothing.
// `list`: the run's file list, or null for the walk.
std::vector<tags::Clip> SurveyClips(const Options& options, const FileList* list, FileBuffer& buffer,
                                    platform::FileSystem& files);

}  // namespace sw
