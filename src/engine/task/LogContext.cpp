/*
 * Gives every task log context one shared AVClass whose item_name reads the context's own name,
 * and two constructors that write that name: the task number (index plus one) or bare "task", plus
 * input, stream and kind for a stream's lines.
 */
#include "engine/task/LogContext.h"

#include <cstdio>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace vidmaro::engine::task {

namespace {

// FFmpeg hands over the context's address; the cast holds only because avClass is LogContext's
// first member.
const char *itemName(void *ctx)
{
    return static_cast<const LogContext *>(ctx)->name;
}

const AVClass kTaskClass = {
    .class_name = "task",
    .item_name = itemName,
    .option = nullptr,
    .version = LIBAVUTIL_VERSION_INT,
    .log_level_offset_offset = 0,
    .parent_log_context_offset = 0,
    .category = AV_CLASS_CATEGORY_NA,
    .get_category = nullptr,
    .query_ranges = nullptr,
    .child_next = nullptr,
    .child_class_iterate = nullptr,
};

} // namespace

LogContext::LogContext(int taskIndex) : avClass(&kTaskClass)
{
    if (taskIndex >= 0)
        std::snprintf(name, sizeof name, "task %d", taskIndex + 1);
    else
        std::snprintf(name, sizeof name, "task");
}

LogContext::LogContext(int taskIndex, int input, int stream, char type) : avClass(&kTaskClass)
{
    // Any type other than v, a, s or t is written as "data".
    const char *kind = type == 'v' ? "video" : type == 'a' ? "audio" : type == 's' ? "subtitle"
                     : type == 't' ? "attachment" : "data";
    if (stream < 0)
        stream = 0;
    // snprintf cuts a name longer than 47 characters instead of writing past name.
    if (taskIndex >= 0)
        std::snprintf(name, sizeof name, "task %d #%d:%d %s", taskIndex + 1, input, stream, kind);
    else
        std::snprintf(name, sizeof name, "task #%d:%d %s", input, stream, kind);
}

} // namespace vidmaro::engine::task
