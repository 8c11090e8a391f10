// Whole frames dealt out: every process asks process 0 for a frame, reads its scene, traces its
// lines with its threads (each line starting its random numbers where it does with -j, so the
// bytes are those of zefra -j), reports them in order into the frame's text (as zefra prints a
// frame) and sends lines and text to process 0. Process 0 traces frames too, keeps the files of
// the frames being traced open, writes each one's lines in order and prints the texts in frame
// order.
#include "cluster/frames.h"

#include <fcntl.h>
#include <mpi.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "cluster/cluster.h"
#include "driver/compressed_picture.h"
#include "driver/image.h"
#include "driver/lines.h"
#include "driver/program.h"
#include "driver/stats.h"
#include "driver/trace.h"
#include "world/scene.h"

namespace zefra {

bool deal_whole_frames(int frames, int processes) {
    return processes > 1 && frames >= 2 * processes;
}

namespace {

enum frame_tag : int {
    TAG_FRAME_WANTED = 11,  // to process 0: a frame, please
    TAG_FRAME_GIVEN,  // from process 0: the frame's number and its first missing line (0: none)
    TAG_FRAME_LINES,  // to process 0: finished lines, each a key and its bytes
    TAG_FRAME_DONE,   // to process 0: a frame's rays and its text
};

struct line_key {
    int64_t frame;
    int64_t line;
};

struct done_header {
    int64_t frame;
    int64_t rays;
};

std::size_t line_bytes() { return 3 * static_cast<std::size_t>(scene.xres); }

// The calling process's standard output goes to a memory file while it reads and traces a
// frame: the text is the frame's report.
class captured_output {
public:
    captured_output() : fd_(memfd_create("frame report", MFD_CLOEXEC)) {
        if (fd_ < 0) error("can't keep the report of a frame");
    }
    ~captured_output() { close(fd_); }
    captured_output(const captured_output&) = delete;
    captured_output& operator=(const captured_output&) = delete;
    void begin() {
        std::fflush(stdout);
        if (dup2(fd_, STDOUT_FILENO) < 0) error("can't keep the report of a frame");
    }
    // Everything printed since begin; the file is emptied for the next frame.
    std::string take() {
        std::fflush(stdout);
        const off_t size = lseek(fd_, 0, SEEK_END);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n =
                pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        // Standard output shares the offset: both start again at 0.
        if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)
            error("can't keep the report of a frame");
        return text;
    }

private:
    int fd_;
};

// The lines of the frame this process traces, shared by its tracing threads under `lock`.
struct local_trace {
    const view* v = nullptr;
    int first = 0;               // the first line traced
    int16_t start_position = 0;  // where line 0 starts its random numbers
    uint32_t start_generator = 0;
    std::mutex lock;
    std::condition_variable changed;
    int next_line = 0;
    int running = 0;
    std::vector<std::unique_ptr<line_work>> lines;  // from `first`
};

void trace_frame_lines(local_trace* t, int index) {
    const std::vector<double> ior = start_tracing_thread(index);
    const view& v = *t->v;
    ray eye = eye_ray(v);
    random_cursor cursor{0, t->start_position, t->start_generator};
    const auto never = [] { return false; };
    std::unique_lock<std::mutex> hold(t->lock);
    while (t->next_line < scene.yres) {
        const int line = t->next_line++;
        hold.unlock();
        auto work = std::make_unique<line_work>();
        cursor.move_to(line);
        trace_line(v, static_cast<uint16_t>(line), eye, work.get(), never);
        hold.lock();
        take_line_counts(work.get());
        work->done = true;
        t->lines[static_cast<std::size_t>(line - t->first)] = std::move(work);
        t->changed.notify_all();
    }
    hold.unlock();
    merge_thread_counts();
    hold.lock();
    t->running--;
    t->changed.notify_all();
}

// The frame in this process's hands: its scene read, its threads tracing, its lines reported in
// order as they finish.
class frame_in_hand {
public:
    bool active() const { return active_; }
    int number() const { return number_; }

    void start(int number, int first_line, captured_output* out, FILE* console, int threads) {
        const frame f = frame_of(number);
        out->begin();
        start_frame_scene(f, false);
        message_stream = console;
        read_and_prepare();
        message_stream = console;
        if (first_line > 0)
            std::printf("xres %d x yres %d, starting at line %d\n", scene.xres, scene.yres,
                        first_line);
        else
            std::printf("xres %d x yres %d\n", scene.xres, scene.yres);
        view_ = start_view();
        complete_view(&view_);
        trace_ = std::make_unique<local_trace>();
        trace_->v = &view_;
        trace_->first = first_line;
        trace_->next_line = first_line;
        trace_->start_position = rnd_position();
        trace_->start_generator = rnd_generator_state();
        trace_->lines.resize(static_cast<std::size_t>(std::max(scene.yres - first_line, 0)));
        trace_->running = threads;
        taken_ = 0;
        number_ = number;
        active_ = true;
        // The tracing threads take no ending signal: only this thread does.
        sigset_t ending;
        ending_signals(&ending);
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
        local_trace* t = trace_.get();
        threads_ = std::make_unique<tracing_threads>(
            threads, [t](int index) { trace_frame_lines(t, index); });
        pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    }

    // Reports the lines finished next in order and hands each to deliver(line, work); true once
    // the frame is complete, its threads joined and its statistics printed.
    template <class deliver_line>
    bool take_lines(deliver_line deliver) {
        local_trace* t = trace_.get();
        const int total = static_cast<int>(t->lines.size());
        std::unique_lock<std::mutex> hold(t->lock);
        while (taken_ < total && t->lines[static_cast<std::size_t>(taken_)] != nullptr) {
            std::unique_ptr<line_work> w = std::move(t->lines[static_cast<std::size_t>(taken_)]);
            hold.unlock();
            scene.line = static_cast<uint16_t>(t->first + taken_);
            scene.pixel = scene.xres;
            take_line_figures(*w);
            print_progress();
            deliver(t->first + taken_, *w);
            taken_++;
            hold.lock();
        }
        if (taken_ < total || t->running > 0) return false;
        hold.unlock();
        threads_->join();
        threads_.reset();
        print_statistics();
        active_ = false;
        return true;
    }

    // Waits up to a millisecond for a line to finish.
    void wait() {
        local_trace* t = trace_.get();
        std::unique_lock<std::mutex> hold(t->lock);
        t->changed.wait_for(hold, std::chrono::milliseconds(1), [&] {
            return t->running == 0 || (taken_ < static_cast<int>(t->lines.size()) &&
                                       t->lines[static_cast<std::size_t>(taken_)] != nullptr);
        });
    }

private:
    bool active_ = false;
    int number_ = 0;
    int taken_ = 0;
    view view_;
    std::unique_ptr<local_trace> trace_;
    std::unique_ptr<tracing_threads> threads_;
};

int tracing_thread_count() { return scene.threads > 0 ? scene.threads : 1; }

// A process other than 0: frames one after the other until process 0 has none left.
void trace_frames_elsewhere(FILE* console) {
    captured_output out;
    frame_in_hand hand;
    packets_in_flight in_flight;
    for (;;) {
        int one = 1;
        MPI_Send(&one, 1, MPI_INT, 0, TAG_FRAME_WANTED, MPI_COMM_WORLD);
        int given[2] = {0, 0};
        MPI_Recv(given, 2, MPI_INT, 0, TAG_FRAME_GIVEN, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (given[0] == 0) break;
        hand.start(given[0], given[1], &out, console, tracing_thread_count());
        const std::size_t each = sizeof(line_key) + line_bytes();
        for (;;) {
            std::vector<uint8_t> packet;
            const bool complete = hand.take_lines([&](int line, const line_work& w) {
                const line_key key = {given[0], line};
                const std::size_t at = packet.size();
                packet.resize(at + each);
                std::memcpy(packet.data() + at, &key, sizeof key);
                if (line_bytes() > 0)
                    std::memcpy(packet.data() + at + sizeof key, w.bytes.data(), line_bytes());
            });
            if (!packet.empty()) {
                in_flight.send(std::move(packet), TAG_FRAME_LINES);
            }
            in_flight.release_sent();
            if (complete) break;
            hand.wait();
        }
        const std::string text = out.take();
        std::vector<uint8_t> done(sizeof(done_header) + text.size());
        const done_header h = {given[0], scene.total_rays.value()};
        std::memcpy(done.data(), &h, sizeof h);
        std::memcpy(done.data() + sizeof h, text.data(), text.size());
        MPI_Send(done.data(), static_cast<int>(done.size()), MPI_BYTE, 0, TAG_FRAME_DONE,
                 MPI_COMM_WORLD);
    }
    in_flight.wait_all();
}

// A frame file process 0 writes: created, or continued after its whole lines.
struct frame_output {
    frame f;
    bool png = false;
    std::string working;  // where the lines go
    int fd = -1;
    int written = 0;                              // lines in the file
    std::map<int, std::vector<uint8_t>> waiting;  // lines finished, not yet written
    bool reported = false;                        // its text has come
    std::string text;
    int64_t rays = 0;
    bool finished = false;
};

void open_frame_output(frame_output* o, frame_file found) {
    o->png = is_png_name(o->f.name);
    o->working = o->png ? working_picture_name(o->f.name) : o->f.name;
    const char* name = o->working.c_str();
    struct stat s;
    if (found == frame_file::partial && stat(name, &s) == 0) {
        o->fd = open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (o->fd < 0) error("can't open %s", name);
        const long long data = static_cast<long long>(s.st_size) - TGA_HEADER_SIZE;
        o->written = line_bytes() > 0
                         ? static_cast<int>(data / static_cast<long long>(line_bytes()))
                         : scene.yres;
        return;
    }
    o->fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (o->fd < 0) error("can't open %s", name);
    const uint8_t header[TGA_HEADER_SIZE] = {0,
                                             0,
                                             2,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             static_cast<uint8_t>(scene.xres & 0xff),
                                             static_cast<uint8_t>(scene.xres >> 8),
                                             static_cast<uint8_t>(scene.yres & 0xff),
                                             static_cast<uint8_t>(scene.yres >> 8),
                                             24,
                                             32};
    if (write(o->fd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
        if (ftruncate(o->fd, 0) != 0) {
            // The error below is reported either way.
        }
        error("can't write %s", name);
    }
    o->written = 0;
}

// Appends the lines waiting next in order, with the ending signals held back; a write that
// fails leaves the file at its last whole line.
void write_waiting_lines(frame_output* o) {
    std::vector<iovec> pieces;
    for (auto it = o->waiting.find(o->written + static_cast<int>(pieces.size()));
         it != o->waiting.end() && pieces.size() < 64;
         it = o->waiting.find(o->written + static_cast<int>(pieces.size())))
        pieces.push_back({it->second.data(), it->second.size()});
    if (pieces.empty()) return;
    const std::size_t n = line_bytes();
    const std::size_t total = n * pieces.size();
    sigset_t ending;
    ending_signals(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::size_t done = 0;
    std::size_t at = 0;
    while (done < total) {
        const ssize_t wrote =
            writev(o->fd, pieces.data() + at, static_cast<int>(pieces.size() - at));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const off_t whole = static_cast<off_t>(TGA_HEADER_SIZE + (o->written + done / n) * n);
            if (ftruncate(o->fd, whole) != 0) {
                // The error below is reported either way.
            }
            error("can't write %s", o->working.c_str());
        }
        done += static_cast<std::size_t>(wrote);
        for (std::size_t left = static_cast<std::size_t>(wrote); left > 0;) {
            const std::size_t take = std::min(left, pieces[at].iov_len);
            pieces[at].iov_base = static_cast<uint8_t*>(pieces[at].iov_base) + take;
            pieces[at].iov_len -= take;
            left -= take;
            if (pieces[at].iov_len == 0) at++;
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    for (std::size_t i = 0; i < pieces.size(); i++)
        o->waiting.erase(o->written + static_cast<int>(i));
    o->written += static_cast<int>(pieces.size());
}

void format_time(char* out, std::size_t size, double seconds) {
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// Process 0: deals the frames, traces its own share, writes every frame's lines and prints the
// frames' texts in order.
void trace_frames_here(int processes, const std::vector<frame_file>& files, FILE* console,
                       animation_totals* totals) {
    const auto start = std::chrono::steady_clock::now();
    const int first = scene.first_frame;
    std::vector<int> to_deal;  // frame numbers, in order
    for (std::size_t i = 0; i < files.size(); i++)
        if (files[i] != frame_file::complete) to_deal.push_back(first + static_cast<int>(i));
    std::map<int, frame_output> outputs;
    std::size_t dealt = 0;
    std::size_t printed = 0;  // frames of the slice printed
    const int traced_before = totals->traced;
    int told_done = 0;
    const auto deal = [&]() -> std::pair<int, int> {
        if (dealt >= to_deal.size()) return {0, 0};
        const int number = to_deal[dealt++];
        frame_output& o = outputs[number];
        o.f = frame_of(number);
        open_frame_output(&o, files[static_cast<std::size_t>(number - first)]);
        return {number, o.written};
    };
    const auto store_line = [&](int64_t number, int64_t line, const uint8_t* bytes) {
        const auto found = outputs.find(static_cast<int>(number));
        if (found == outputs.end() || line < found->second.written || line >= scene.yres)
            error("line %ld of frame %ld is not missing", static_cast<long>(line),
                  static_cast<long>(number));
        found->second.waiting[static_cast<int>(line)].assign(bytes, bytes + line_bytes());
    };

    captured_output out;
    frame_in_hand hand;
    std::vector<uint8_t> packet;
    for (;;) {
        bool busy = false;
        for (;;) {
            int arrived = 0;
            MPI_Status status;
            MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
            if (!arrived) break;
            busy = true;
            const int from = status.MPI_SOURCE;
            int size = 0;
            MPI_Get_count(&status, MPI_BYTE, &size);
            packet.resize(static_cast<std::size_t>(size));
            MPI_Recv(packet.data(), size, MPI_BYTE, from, status.MPI_TAG, MPI_COMM_WORLD,
                     MPI_STATUS_IGNORE);
            if (status.MPI_TAG == TAG_FRAME_WANTED) {
                const std::pair<int, int> given = deal();
                if (given.first == 0) told_done++;
                int message[2] = {given.first, given.second};
                MPI_Send(message, 2, MPI_INT, from, TAG_FRAME_GIVEN, MPI_COMM_WORLD);
            } else if (status.MPI_TAG == TAG_FRAME_LINES) {
                const std::size_t each = sizeof(line_key) + line_bytes();
                for (std::size_t at = 0; at + each <= packet.size(); at += each) {
                    line_key key;
                    std::memcpy(&key, packet.data() + at, sizeof key);
                    store_line(key.frame, key.line, packet.data() + at + sizeof key);
                }
            } else if (status.MPI_TAG == TAG_FRAME_DONE && packet.size() >= sizeof(done_header)) {
                done_header h;
                std::memcpy(&h, packet.data(), sizeof h);
                const auto found = outputs.find(static_cast<int>(h.frame));
                if (found == outputs.end())
                    error("frame %ld was not dealt", static_cast<long>(h.frame));
                found->second.reported = true;
                found->second.rays = h.rays;
                found->second.text.assign(reinterpret_cast<const char*>(packet.data()) + sizeof h,
                                          packet.size() - sizeof h);
            } else {
                error("unexpected message %d from process %d", status.MPI_TAG, from);
            }
        }

        // This process's own frame.
        if (!hand.active()) {
            const std::pair<int, int> given = deal();
            if (given.first != 0) {
                hand.start(given.first, given.second, &out, console, tracing_thread_count());
                busy = true;
            }
        }
        if (hand.active()) {
            const bool complete = hand.take_lines([&](int line, const line_work& w) {
                store_line(hand.number(), line, w.bytes.data());
            });
            if (complete) {
                frame_output& o = outputs[hand.number()];
                o.text = out.take();
                o.rays = scene.total_rays.value();
                o.reported = true;
                busy = true;
            }
        }

        // Lines to the files, finished frames closed, texts printed in frame order.
        for (auto& [number, o] : outputs) {
            if (o.finished) continue;
            const int before = o.written;
            write_waiting_lines(&o);
            if (o.written != before) busy = true;
            if (o.written >= scene.yres && o.reported) {
                if (close(o.fd) != 0) error("can't write %s", o.working.c_str());
                o.fd = -1;
                if (o.png) write_png_from_working(o.working.c_str(), o.f.name.c_str());
                o.finished = true;
            }
        }
        while (printed < files.size()) {
            const int number = first + static_cast<int>(printed);
            const frame_file found = files[printed];
            if (found == frame_file::complete) {
                std::fflush(stdout);
                const frame f = frame_of(number);
                std::fprintf(console, "frame %d of %d, clock %g: %s is complete\n", f.number,
                             scene.frames, f.clock, f.name.c_str());
                totals->complete++;
            } else {
                const auto o = outputs.find(number);
                if (o == outputs.end() || !o->second.finished) break;
                std::fprintf(console, "frame %d of %d, clock %g: %s\n", o->second.f.number,
                             scene.frames, o->second.f.clock, o->second.f.name.c_str());
                std::fwrite(o->second.text.data(), 1, o->second.text.size(), console);
                totals->traced++;
                totals->rays += o->second.rays;
                if (scene.progress) {
                    const double elapsed =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
                    const int frames = static_cast<int>(to_deal.size());
                    char spent[32], left[32];
                    format_time(spent, sizeof spent, elapsed);
                    // The frames still to come each take what the frames reported took.
                    const int reported = totals->traced - traced_before;
                    format_time(left, sizeof left, elapsed * (frames - reported) / reported);
                    std::fprintf(console, "%d/%d frames  elapsed %s  left %s\n", reported, frames,
                                 spent, left);
                }
                outputs.erase(o);
            }
            std::fflush(console);
            printed++;
        }
        if (printed >= files.size() && !hand.active() && told_done == processes - 1) break;
        if (!busy) {
            if (hand.active())
                hand.wait();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

}  // namespace

void trace_whole_frames(int rank, int processes, const std::vector<frame_file>& files,
                        FILE* console, animation_totals* totals) {
    set_immediate_exit(true);
    if (rank != 0) {
        trace_frames_elsewhere(console != nullptr ? console : stderr);
        set_immediate_exit(false);
        return;
    }
    // The frames' texts go to standard output as it was; while a frame is read and traced here,
    // standard output is its text.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* here = saved >= 0 ? fdopen(saved, "w") : nullptr;
    if (here == nullptr) error("can't write standard output");
    trace_frames_here(processes, files, here, totals);
    std::fflush(stdout);
    std::fflush(here);
    dup2(saved, STDOUT_FILENO);
    std::fclose(here);
    message_stream = stdout;
    set_immediate_exit(false);
}

}  // namespace zefra
