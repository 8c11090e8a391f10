// zefra-mpi: every process reads the scene and traces with its own threads; process 0 also reads
// and writes the picture, deals out blocks of lines on request, writes finished lines strictly in
// order, prints the progress report and one statistics report with every process's counts.
// Every line starts its random numbers where it does with -j, so the picture is the same for
// every number of processes and threads, and after any stop and -c.
// The tracers answer, send and take messages between lines themselves (when MPI takes calls from
// any thread, one at a time), so that the service thread of each process, which shares the
// processors with them, seldom wakes while they trace.
#include "cluster/cluster.h"

#include <fcntl.h>
#include <mpi.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "cluster/frames.h"
#include "cost/cost.h"
#include "driver/adaptive.h"
#include "driver/animation.h"
#include "driver/compressed_picture.h"
#include "driver/image.h"
#include "driver/lines.h"
#include "driver/program.h"
#include "driver/progress.h"
#include "driver/stats.h"
#include "driver/trace.h"
#include "objects/object.h"
#include "scene/parse.h"
#include "scene/token.h"
#include "window/preview.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

void packets_in_flight::send(std::vector<uint8_t> packet, int tag) {
    std::vector<uint8_t>& kept = packets_.emplace_back(std::move(packet));
    MPI_Isend(kept.data(), static_cast<int>(kept.size()), MPI_BYTE, 0, tag, MPI_COMM_WORLD,
              &requests_.emplace_back());
}

void packets_in_flight::release_sent() {
    while (!requests_.empty()) {
        int sent = 0;
        MPI_Test(&requests_.front(), &sent, MPI_STATUS_IGNORE);
        if (!sent) break;
        requests_.pop_front();
        packets_.pop_front();
    }
}

void packets_in_flight::wait_all() {
    for (MPI_Request& r : requests_) MPI_Wait(&r, MPI_STATUS_IGNORE);
}

void ending_signals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

namespace {

enum message_tag : int {
    TAG_REQUEST = 1,  // to process 0: one more block, please
    TAG_BLOCK,        // from process 0: first line and count (0: nothing left)
    TAG_LINES,        // to process 0: finished lines, each a header and its bytes
    TAG_COUNTERS,     // to process 0: a process's test counters, when it has finished
};

// What travels with each finished line.
struct line_header {
    int64_t line;
    int64_t rays, hits, shadow, reflected, refracted, eye;
    int64_t max_depth;
};

struct traced_line {
    int line = 0;
    line_work work;
};

struct cluster_trace {
    const view* v = nullptr;
    int rank = 0;
    int processes = 1;
    int threads = 1;
    int first_line = 0;       // the first line missing from the file
    int lines_per_block = 1;  // the most lines dealt at once
    // Where line 0 starts its random numbers, the same in every process.
    int16_t start_position = 0;
    uint32_t start_generator = 0;
    // MPI allows calls from any thread, one at a time: the tracers then look at the messages
    // between lines, under `lock`, and the service thread seldom has to wake for them.
    bool tracers_talk = false;

    // Every MPI call while the tracers run is made with the lock held.
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;  // tracing threads that have not finished
    int idle = 0;     // tracing threads waiting for a block

    // Process 0: the next line to deal, every missing line once it is traced, and the
    // processes whose counters have come.
    int next_line = 0;
    std::vector<std::unique_ptr<line_work>> lines;
    int finished_processes = 0;
    // Packets of lines being received: taken without waiting, as over TCP a large message
    // needs its sender's help, which comes only between the sender's lines.
    struct packet_coming {
        std::vector<uint8_t> bytes;
        MPI_Request request;
        int from;
    };
    std::deque<packet_coming> coming;

    // Other processes: blocks received and not begun, requests not yet answered, whether
    // process 0 has nothing more, lines traced but not yet sent, and the packets of lines in
    // flight.
    std::deque<std::pair<int, int>> blocks;
    int requested = 0;
    bool dealt_out = false;
    std::vector<std::unique_ptr<traced_line>> finished;
    packets_in_flight in_flight;
};

// Process 0 deals blocks that shrink towards the end of the picture, so that every process
// finishes at about the same time (called with the lock held).
std::pair<int, int> deal(cluster_trace* c) {
    const int left = scene.yres - c->next_line;
    if (left <= 0) return {c->next_line, 0};
    const int share = left / (2 * c->processes * c->threads);
    // With -A a block traces the lines on either side of it again: not too few lines.
    const int least = adaptive_on() ? std::min(ADAPTIVE_BLOCK_LINES, c->lines_per_block) : 1;
    const int count = std::min(std::clamp(share, least, c->lines_per_block), left);
    const int first = c->next_line;
    c->next_line += count;
    return {first, count};
}

std::size_t line_bytes() { return 3 * static_cast<std::size_t>(scene.xres); }
// With the cost picture each line's counts travel after its bytes.
std::size_t line_cost_bytes() {
    return cost_wanted() ? sizeof(uint32_t) * static_cast<std::size_t>(scene.xres) : 0;
}

void add_counters(const std::vector<int64_t>& values);

// Process 0: the lines of a packet from process `from` go to their places.
void store_lines(cluster_trace* c, const std::vector<uint8_t>& packet, int from) {
    const std::size_t each = sizeof(line_header) + line_bytes() + line_cost_bytes();
    for (std::size_t at = 0; at + each <= packet.size(); at += each) {
        line_header h;
        std::memcpy(&h, packet.data() + at, sizeof h);
        if (h.line < c->first_line || h.line >= scene.yres)
            error("line %ld from process %d is not in the picture", static_cast<long>(h.line),
                  from);
        auto w = std::make_unique<line_work>();
        const uint8_t* bytes = packet.data() + at + sizeof h;
        w->bytes.assign(bytes, bytes + line_bytes());
        if (line_cost_bytes() > 0)
            std::memcpy(cost_row(static_cast<int>(h.line)), bytes + line_bytes(),
                        line_cost_bytes());
        w->rays = h.rays;
        w->hits = h.hits;
        w->shadow = h.shadow;
        w->reflected = h.reflected;
        w->refracted = h.refracted;
        w->eye = h.eye;
        w->max_depth = static_cast<int16_t>(h.max_depth);
        w->done = true;
        c->lines[static_cast<std::size_t>(h.line - c->first_line)] = std::move(w);
    }
}

// Process 0, with the lock held: answers every request that has come, stores the lines of the
// packets that have come whole and adds the counters of processes that have finished.
void take_messages(cluster_trace* c) {
    for (auto it = c->coming.begin(); it != c->coming.end();) {
        int done = 0;
        MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
        if (!done) {
            ++it;
            continue;
        }
        store_lines(c, it->bytes, it->from);
        it = c->coming.erase(it);
    }
    for (;;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) return;
        const int from = status.MPI_SOURCE;
        if (status.MPI_TAG == TAG_REQUEST) {
            int wanted = 0;
            MPI_Recv(&wanted, 1, MPI_INT, from, TAG_REQUEST, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            const std::pair<int, int> block = deal(c);
            int message[2] = {block.first, block.second};
            MPI_Send(message, 2, MPI_INT, from, TAG_BLOCK, MPI_COMM_WORLD);
        } else if (status.MPI_TAG == TAG_LINES) {
            int size = 0;
            MPI_Get_count(&status, MPI_BYTE, &size);
            cluster_trace::packet_coming& p = c->coming.emplace_back();
            p.bytes.resize(static_cast<std::size_t>(size));
            p.from = from;
            // The message probed is the first of its sender and tag, so the receive takes it.
            MPI_Irecv(p.bytes.data(), size, MPI_BYTE, from, TAG_LINES, MPI_COMM_WORLD,
                      &p.request);
            int done = 0;
            MPI_Test(&p.request, &done, MPI_STATUS_IGNORE);
            if (done) {
                store_lines(c, p.bytes, from);
                c->coming.pop_back();
            }
        } else if (status.MPI_TAG == TAG_COUNTERS) {
            int count = 0;
            MPI_Get_count(&status, MPI_INT64_T, &count);
            std::vector<int64_t> values(static_cast<std::size_t>(count));
            MPI_Recv(values.data(), count, MPI_INT64_T, from, TAG_COUNTERS, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            add_counters(values);
            c->finished_processes++;
        } else {
            error("unexpected message %d from process %d", status.MPI_TAG, from);
        }
    }
}

// A process other than 0, with the lock held: asks for blocks so that every thread has two
// waiting (an answer can take a millisecond or two to come back, longer than a block of a quick
// scene takes), sends the finished lines when `send_lines` says so, and takes the blocks that
// have come.
void exchange(cluster_trace* c, bool send_lines) {
    int wanted = 0;
    while (!c->dealt_out &&
           static_cast<int>(c->blocks.size()) + c->requested + wanted < 2 * c->threads)
        wanted++;
    c->requested += wanted;
    for (int i = 0; i < wanted; i++) {
        int one = 1;
        MPI_Send(&one, 1, MPI_INT, 0, TAG_REQUEST, MPI_COMM_WORLD);
    }
    if (send_lines && !c->finished.empty()) {
        // Every finished line in one message: a header and the bytes of each.
        const std::size_t each = sizeof(line_header) + line_bytes() + line_cost_bytes();
        std::vector<uint8_t> packet(each * c->finished.size());
        uint8_t* at = packet.data();
        for (const auto& item : c->finished) {
            const line_work& w = item->work;
            const line_header h = {item->line, w.rays,      w.hits, w.shadow,
                                   w.reflected, w.refracted, w.eye,  w.max_depth};
            std::memcpy(at, &h, sizeof h);
            if (line_bytes() > 0) std::memcpy(at + sizeof h, w.bytes.data(), line_bytes());
            if (line_cost_bytes() > 0)
                std::memcpy(at + sizeof h + line_bytes(), cost_row(item->line),
                            line_cost_bytes());
            at += each;
        }
        // Sent without waiting for process 0 to take it, so that no thread spins in a
        // blocking send while the tracers want the processor.
        c->in_flight.send(std::move(packet), TAG_LINES);
        c->finished.clear();
    }
    c->in_flight.release_sent();
    for (;;) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(0, TAG_BLOCK, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) break;
        int block[2];
        MPI_Recv(block, 2, MPI_INT, 0, TAG_BLOCK, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        c->requested--;
        if (block[1] == 0)
            c->dealt_out = true;
        else
            c->blocks.emplace_back(block[0], block[1]);
        if (c->idle > 0) c->changed.notify_all();
    }
}

void tracer(cluster_trace* c, int index) {
    const std::vector<double> ior = start_tracing_thread(index);
    const view& v = *c->v;
    ray eye = eye_ray(v);
    random_cursor cursor{0, c->start_position, c->start_generator};
    line_random adaptive_random{0, c->start_position, c->start_generator, c->start_position,
                                c->start_generator};
    const auto never = [] { return false; };
    for (;;) {
        std::pair<int, int> block;
        {
            std::unique_lock<std::mutex> hold(c->lock);
            if (c->rank == 0) {
                block = deal(c);
                // The others' requests waiting now are answered at once: nothing is left.
                if (block.second == 0 && c->tracers_talk) take_messages(c);
            } else {
                if (c->tracers_talk) exchange(c, false);
                if (c->blocks.empty() && !c->dealt_out) {
                    // A tracer that talks looks for the answer itself, after 100 µs, then after
                    // twice as long each time up to 1.6 ms (an answer comes at a line's end in
                    // process 0); otherwise the service thread looks every millisecond.
                    c->idle++;
                    if (c->tracers_talk) {
                        std::chrono::microseconds pause(100);
                        while (c->blocks.empty() && !c->dealt_out) {
                            c->changed.wait_for(hold, pause);
                            pause = std::min(2 * pause, std::chrono::microseconds(1600));
                            exchange(c, false);
                        }
                    } else {
                        c->changed.notify_all();
                        c->changed.wait(hold,
                                        [c] { return !c->blocks.empty() || c->dealt_out; });
                    }
                    c->idle--;
                }
                if (c->blocks.empty()) break;
                block = c->blocks.front();
                c->blocks.pop_front();
                if (!c->tracers_talk) c->changed.notify_all();
            }
        }
        if (block.second == 0) break;
        // The service thread is woken at the end of a block at most, and not at all while the
        // tracers exchange the messages: a wake-up for every line would take the processor from
        // a tracer of this process as often.
        const int last = block.first + block.second - 1;
        const auto finish = [c, last](std::unique_ptr<traced_line> item) {
            std::lock_guard<std::mutex> hold(c->lock);
            take_line_counts(&item->work);
            item->work.done = true;
            const bool block_done = item->line == last;
            if (c->rank == 0) {
                c->lines[static_cast<std::size_t>(item->line - c->first_line)] =
                    std::make_unique<line_work>(std::move(item->work));
                if (c->tracers_talk) take_messages(c);
                // Alone, the service thread sleeps until lines are ready to write; otherwise
                // it wakes by itself.
                if (block_done && c->processes == 1) c->changed.notify_all();
            } else {
                c->finished.push_back(std::move(item));
                if (c->tracers_talk)
                    exchange(c, block_done);
                else if (block_done)
                    c->changed.notify_all();
            }
        };
        if (adaptive_on()) {
            trace_adaptive_block(v, block.first, block.second, eye, &adaptive_random,
                                 std::function<bool()>(never), [&finish](int line, line_work* w) {
                                     auto item = std::make_unique<traced_line>();
                                     item->line = line;
                                     item->work.bytes = w->bytes;
                                     finish(std::move(item));
                                 });
            continue;
        }
        for (int line = block.first; line < block.first + block.second; line++) {
            auto item = std::make_unique<traced_line>();
            item->line = line;
            cursor.move_to(line);
            if (cost_wanted())
                trace_line(v, static_cast<uint16_t>(line), eye, &item->work, never,
                           counted_cost{});
            else
                trace_line(v, static_cast<uint16_t>(line), eye, &item->work, never);
            finish(std::move(item));
        }
    }
    merge_thread_counts();
    std::lock_guard<std::mutex> hold(c->lock);
    c->running--;
    c->changed.notify_all();
}

// How long a service thread sleeps before it looks at the messages again. While the tracers
// look at them between lines (and when waiting for a block) it wakes seldom, only for lines
// that take long; after the tracers' end, or when they make no MPI calls, every millisecond.
std::chrono::milliseconds service_pause(const cluster_trace* c) {
    if (c->tracers_talk && c->running > 0) return std::chrono::milliseconds(20);
    return std::chrono::milliseconds(1);
}

// The counters every process adds to: the test counts of the statistics report (the ray totals
// travel with the lines).
std::vector<stat_counter*> summed_counters() {
    std::vector<stat_counter*> list = {
        &scene.objects_tested,      &scene.objects_succeeded,   &scene.bounds_tested,
        &scene.bounds_succeeded,    &scene.clips_tested,        &scene.clips_succeeded,
        &scene.shadow_cache_tested, &scene.shadow_cache_hits,   &scene.shadow_cache_misses,
        &scene.refined_pixels,      &scene.refined_samples};
    for (int i = 0; i < method_table_count(); i++) {
        list.push_back(&all_method_tables()[i]->tests);
        list.push_back(&all_method_tables()[i]->hits);
    }
    return list;
}

void send_counters() {
    std::vector<int64_t> values;
    for (stat_counter* s : summed_counters()) values.push_back(s->value());
    MPI_Send(values.data(), static_cast<int>(values.size()), MPI_INT64_T, 0, TAG_COUNTERS,
             MPI_COMM_WORLD);
}

void add_counters(const std::vector<int64_t>& values) {
    const std::vector<stat_counter*> list = summed_counters();
    for (std::size_t i = 0; i < list.size() && i < values.size(); i++) *list[i] += values[i];
}

// A process other than 0: exchanges requests, blocks and lines with process 0 whenever the
// tracers do not, and waits for the last sends at the end.
void serve_other_process(cluster_trace* c) {
    std::unique_lock<std::mutex> hold(c->lock);
    for (;;) {
        exchange(c, true);
        if (c->dealt_out && c->requested == 0 && c->running == 0 && c->finished.empty()) break;
        if (c->requested > 0 || !c->in_flight.empty())
            c->changed.wait_for(hold, service_pause(c));
        else
            c->changed.wait(hold);
    }
    hold.unlock();
    c->in_flight.wait_all();
}

// Process 0: takes the messages whenever the tracers do not, and writes every finished line
// next in order, with the ending signals held back while it appends.
void serve_first_process(cluster_trace* c, const char* name) {
    const int total = scene.yres - c->first_line;
    int written = 0;
    std::vector<const uint8_t*> rows;
    sigset_t ending;
    ending_signals(&ending);
    std::unique_lock<std::mutex> hold(c->lock);
    for (;;) {
        if (c->processes > 1) take_messages(c);
        int ready = written;
        while (ready < total && c->lines[static_cast<std::size_t>(ready)] != nullptr) ready++;
        if (ready > written) {
            rows.clear();
            for (int i = written; i < ready; i++)
                rows.push_back(c->lines[static_cast<std::size_t>(i)]->bytes.data());
            hold.unlock();
            pthread_sigmask(SIG_BLOCK, &ending, nullptr);
            append_lines(name, rows.data(), static_cast<int>(rows.size()));
            pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
            for (int i = written; i < ready; i++) {
                scene.line = static_cast<uint16_t>(c->first_line + i);
                scene.pixel = scene.xres;
                take_line_figures(*c->lines[static_cast<std::size_t>(i)]);
                print_progress();
            }
            hold.lock();
            for (int i = written; i < ready; i++) c->lines[static_cast<std::size_t>(i)].reset();
            written = ready;
            continue;
        }
        if (written >= total && c->running == 0 &&
            c->finished_processes == c->processes - 1 && c->coming.empty())
            break;
        if (preview_open()) {
            // A key in the preview window, or its closing, stops the run as Ctrl-C does: the
            // lines appended are whole, and -c continues them.
            hold.unlock();
            if (preview_stop_requested()) {
                preview_close();
                std::fflush(stdout);
                raise(SIGINT);
            }
            hold.lock();
            c->changed.wait_for(hold, std::chrono::milliseconds(1));
        } else if (c->processes > 1) {
            c->changed.wait_for(hold, service_pause(c));
        } else if (written >= total || c->lines[static_cast<std::size_t>(written)] == nullptr) {
            // Nothing happens before a tracer finishes a block or ends.
            c->changed.wait(hold);
        }
    }
}

// Whether MPI takes calls from any thread, one at a time (MPI_THREAD_SERIALIZED).
bool calls_from_any_thread = false;

void trace_on_cluster(const char* output, int rank, int processes) {
    // The picture's size and first missing line come from process 0, which reads the file.
    picture_file file{is_png_name(output), std::string(output), false};
    int picture[3] = {scene.xres, scene.yres, 0};
    if (rank == 0) {
        // A PNG's lines go to a Targa beside it, from which the PNG is written at the end.
        file = open_picture(output);
        picture[0] = scene.xres;
        picture[1] = scene.yres;
        picture[2] = scene.line;
    }
    MPI_Bcast(picture, 3, MPI_INT, 0, MPI_COMM_WORLD);
    scene.xres = static_cast<uint16_t>(picture[0]);
    scene.yres = static_cast<uint16_t>(picture[1]);
    scene.line = static_cast<uint16_t>(picture[2]);

    view v = start_view();
    complete_view(&v);
    if (cost_wanted()) begin_cost_picture(scene.xres, scene.yres);
    if (rank == 0) {
        preview_picture(output, scene.xres, scene.yres);
        preview_file_lines(file.working.c_str(), scene.line);
    }

    cluster_trace c;
    c.v = &v;
    c.rank = rank;
    c.processes = processes;
    c.threads = scene.threads > 0 ? scene.threads : 1;
    c.first_line = scene.line;
    c.next_line = scene.line;
    // About 16384 pixels per block, so that a block of a quick scene outlasts a request's round
    // trip and narrow pictures need few messages per line.
    c.lines_per_block = std::clamp(16384 / std::max<int>(scene.xres, 1), 1, 64);
    c.start_position = rnd_position();
    c.start_generator = rnd_generator_state();
    if (rank == 0) c.lines.resize(static_cast<std::size_t>(scene.yres - scene.line));
    c.running = c.threads;
    c.tracers_talk = calls_from_any_thread && processes > 1;

    set_immediate_exit(true);
    tracing_threads tracers(c.threads, [&c](int index) { tracer(&c, index); });
    // Only this thread takes the ending signals, and process 0 holds them back while writing.
    sigset_t ending;
    ending_signals(&ending);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);

    if (rank == 0) {
        if (scene.progress) start_progress(scene.line, scene.yres);
        serve_first_process(&c, file.working.c_str());
    } else {
        serve_other_process(&c);
    }
    tracers.join();
    set_immediate_exit(false);
    if (rank != 0) {
        send_counters();
        return;
    }
    finish_image(file.working.c_str());
    if (file.png && !file.png_finished) write_png_from_working(file.working.c_str(), output);
    if (scene.progress) end_progress();
}

// The scene "-" (-i-): only process 0 has the standard input the launcher was given, so at the
// first call, which every process makes at the same point (the first scene read), it reads it
// whole and sends it to every process; each scene read then takes the same text from memory, so
// every frame of an animation reads the whole scene again without another message.
FILE* scene_from_process_0() {
    static std::vector<char> text;
    static bool shared = false;
    if (!shared) {
        shared = true;
        int rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        unsigned long long size = 0;
        if (rank == 0) {
            char chunk[1 << 16];
            std::size_t n;
            while (!std::feof(stdin) && (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
                text.insert(text.end(), chunk, chunk + n);
            size = text.size();
        }
        MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
        text.resize(size);
        constexpr unsigned long long PART = 1 << 30;
        for (unsigned long long at = 0; at < size; at += PART)
            MPI_Bcast(text.data() + at, static_cast<int>(std::min(PART, size - at)), MPI_CHAR, 0,
                      MPI_COMM_WORLD);
    }
    // An empty scene is read from a stream that ends at once.
    return text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
}

// The frames of -f: many frames dealt out whole (cluster/frames.h); a few one after the other,
// each read afresh by every process and its lines dealt out as a single picture's are. Process 0
// looks at the frame files of a continued run and tells the others which frames are left,
// prints each frame's line and statistics and the summary. `errors` (processes other than 0) is
// where their errors while tracing go.
void animate_on_cluster(int rank, int processes, FILE* errors) {
    keep_command_line_options();
    const auto start = std::chrono::steady_clock::now();
    const int first = scene.first_frame, last = scene.last_frame;
    std::vector<int> files(static_cast<std::size_t>(last - first + 1),
                           static_cast<int>(frame_file::missing));
    if (rank == 0) {
        const std::vector<frame_file> found = look_at_frame_files();
        for (std::size_t i = 0; i < files.size(); i++) files[i] = static_cast<int>(found[i]);
    }
    MPI_Bcast(files.data(), static_cast<int>(files.size()), MPI_INT, 0, MPI_COMM_WORLD);
    animation_totals totals;
    double traced_seconds = 0;
    const int to_trace = static_cast<int>(std::count_if(files.begin(), files.end(), [](int f) {
        return f != static_cast<int>(frame_file::complete);
    }));
    // Many frames go out whole, a few each get every process. The window and the cost picture
    // follow one picture at a time, and -A's loop traces a picture's lines with every process,
    // so with any of them every frame gets every process.
    const bool whole = deal_whole_frames(to_trace, processes) && !preview_wanted &&
                       !cost_wanted() && !adaptive_on();
    if (rank == 0) preview_more_pictures(true);
    if (whole) {
        std::vector<frame_file> found;
        for (int f : files) found.push_back(static_cast<frame_file>(f));
        trace_whole_frames(rank, processes, found, rank == 0 ? nullptr : errors, &totals);
    }
    for (int number = first; number <= last && !whole; number++) {
        const frame f = frame_of(number);
        const int found = files[static_cast<std::size_t>(number - first)];
        // Each frame begins here, its name and its file known, before its scene is read.
        if (rank == 0) print_frame_line(f, static_cast<frame_file>(found));
        if (found == static_cast<int>(frame_file::complete)) {
            totals.complete++;
            continue;
        }
        if (rank == 0 && scene.progress)
            start_frame_progress(f, last - number,
                                 totals.traced > 0 ? traced_seconds / totals.traced : -1);
        const auto frame_start = std::chrono::steady_clock::now();
        start_frame_scene(f, found == static_cast<int>(frame_file::partial));
        read_and_prepare();
        if (errors != nullptr) {
            std::fflush(stdout);
            message_stream = errors;
        }
        // The frame's first message (the picture's size from process 0) waits for process 0 to
        // have finished the frame before: the messages of one frame never meet the next's. The
        // tracing threads of the frame start with the ending signals held back, as the first
        // frame's did.
        sigset_t ending;
        ending_signals(&ending);
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        trace_on_cluster(f.name.c_str(), rank, processes);
        if (rank == 0) {
            print_statistics();
            if (cost_wanted()) write_cost_picture(f.name.c_str());
            preview_finish();
        }
        traced_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count();
        count_frame(&totals);
    }
    release_frame_scene();
    if (rank != 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_animation_summary(totals, tenths_from_seconds(seconds));
    preview_more_pictures(false);
    preview_finish();
    check_standard_output();
}

// Ends the program: after a normal end every process leaves MPI in order; after an error the
// process ends at once, and the MPI launcher ends the others.
void cluster_exit(int status) {
    std::fflush(nullptr);
    int finalized = 1;
    MPI_Finalized(&finalized);
    if (status == 0 && !finalized) {
        MPI_Finalize();
        std::exit(0);
    }
    std::_Exit(status);
}

}  // namespace

int run_cluster_program(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
    calls_from_any_thread = provided >= MPI_THREAD_SERIALIZED;
    int rank = 0, processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    set_exit_handler(cluster_exit);
    set_standard_input_reader(scene_from_process_0);

    // Processes other than 0 print nothing while they read the scene; their own errors while
    // tracing still reach the console.
    int console = -1;
    if (rank != 0) {
        std::fflush(stdout);
        console = dup(STDOUT_FILENO);
        const int nothing = open("/dev/null", O_WRONLY);
        if (nothing >= 0) {
            dup2(nothing, STDOUT_FILENO);
            close(nothing);
        }
    }

    start_program(argc, argv);
    // The scene from standard input is shared while every process is at the same point.
    if (scene.input_name == STANDARD_INPUT) {
        if (FILE* shared = scene_from_process_0()) std::fclose(shared);
    }
    FILE* errors = nullptr;
    if (rank != 0 && console >= 0) errors = fdopen(console, "w");
    if (scene.frames > 0) {
        animate_on_cluster(rank, processes, errors);
        program_exit(0);
    }
    read_and_prepare();

    if (errors != nullptr) {
        std::fflush(stdout);
        message_stream = errors;
    }
    trace_on_cluster(scene.output_name.c_str(), rank, processes);
    if (rank == 0) {
        print_statistics();
        if (cost_wanted()) write_cost_picture(scene.output_name.c_str());
        preview_finish();
        check_standard_output();
    }
    program_exit(0);
}

}  // namespace zefra
