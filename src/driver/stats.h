// The statistics report.
#pragma once

#include <cstdint>

namespace zefra {

struct object;

void print_statistics();
void print_counter_line(const char* label, long tested, long succeeded);
void print_count_line(const char* label, long count, long tested, long succeeded);
void print_type_counters(object* list);
// The "Time for trace" line for an elapsed time in tenths of a second.
void print_time_line(int32_t tenths);

}  // namespace zefra
