// The scene checked without a trace (-n), the scene from standard input (-i-), and messages
// that are never cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

// Several tests compare standard output from its first byte, so this text must match to the last
// blank line. It is printed once per run, also when the run fails or covers several frames.
const std::string banner = "This is Zefra version 2.7\n\nEnjoy!\n\n";
// Every test that uses this scene must also write `floor_file` as floor.r into the same folder,
// because the last line includes it. The final newline matters too: the terminal test sends ^D
// right after this text, and ^D ends the input only at the start of a line.
const std::string sound_scene =
    "camera { location <0, 0, -5> }\n"
    "light_source { <0, 5, -5> color red 1 green 1 blue 1 }\n"
    "sphere { <0, 0, 0>, 1 texture { color red 1 } }\n"
    "include \"floor.r\"\n";
const std::string floor_file = "plane { y, -1 }\n";

// Runs the binary in the folder with standard input from the file `input` there.
run_result run_with_input(const scratch_folder& dir, const std::string& args,
                          const std::string& input) {
    // The redirections belong to the binary and are opened after `cd` has succeeded, so `input`,
    // run.out and run.err are names inside the folder, while an absolute name such as /dev/null
    // works as well. `args` is left unquoted for the shell to split into options, so no single
    // option may contain a space.
    const std::string command = "cd '" + dir.path() + "' && '" ZEFRA_BINARY "' " + args + " < '" +
                                input + "' > run.out 2> run.err";
    const int status = std::system(command.c_str());
    // `std::system` returns a wait status, not an exit code. An end by signal becomes -1, which no
    // test expects. Both captures are read here, before they are removed below.
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "run.out"),
                 read_file(dir / "run.err")};
    std::filesystem::remove(dir / "run.out");
    std::filesystem::remove(dir / "run.err");
    return r;
}

TEST(Check, ASoundSceneIsReadAndSummedUpWithoutATrace) {
    // `more` is added to the options of both the check and the trace, so each case compares the
    // two under equal settings.
    struct check_case {
        std::vector<std::string> more;
        std::string summary;
    };
    const std::string summary =
        "3 objects at toplevel, 0 bounds\n3 primitives in scene, 1 non primitives\n";
    // The option -b must leave the counts as they are, so both cases expect the same summary.
    const std::vector<check_case> cases = {{{}, summary}, {{"-b"}, summary}};
    for (const check_case& c : cases) {
        scratch_folder dir;
        write_file(dir / "scene.r", sound_scene);
        write_file(dir / "floor.r", floor_file);
        // An existing picture of that name is left as it is.
        write_file(dir / "out.tga", "not a picture");
        std::vector<std::string> args = {"-n", "-iscene.r", "-oout.tga", "-w8", "-h8"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const run_result r = run_zefra(dir.path(), args);
        EXPECT_EQ(r.status, 0);
        // This is the entire output of -n, and also the beginning of what a trace prints. The
        // marks of floor.r stand inside those of scene.r because the include is read while its
        // parent is still open.
        const std::string read = banner + "[scene.r .[floor.r ]]<end of scene>\n" + c.summary;
        EXPECT_EQ(r.out, read);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "out.tga"), "not a picture");
        // The same summary as a trace prints before its first ray.
        args = {"-x", "-s", "-iscene.r", "-otrace.tga", "-w8", "-h8"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const run_result trace = run_zefra(dir.path(), args);
        EXPECT_EQ(trace.status, 0);
        // Only the beginning is compared, since a trace goes on to print its own report. If the
        // output is shorter than `read`, `substr` returns what there is and the comparison fails
        // without throwing.
        EXPECT_EQ(trace.out.substr(0, read.size()), read);
    }
}

TEST(Check, ABrokenSceneEndsWithItsMessageAndDetail) {
    struct broken_case {
        std::string scene;
        std::string message;  // the end of standard output
        std::string detail;   // the first line on standard error
    };
    const std::vector<broken_case> cases = {
        {"sphere { <0, 0, 0>, 1\nsphere { <1, 0, 0>, 1 }\n", "\nerror (line 2): parse error\n",
         "  scene.r:2:1: found 'sphere', expected an item of the shape or '}' to close the "
         "'sphere' block opened at line 1\n"},
        {"include \"missing.r\"\n", "\nerror (line 1): can't open missing.r\n\n",
         "  scene.r:1:9: missing.r: No such file or directory\n"},
        {"plane { y, 0 texture { image_map { tga \"none.tga\" } } }\n",
         "\nerror (line 1): can't open none.tga\n",
         "  scene.r:1:40: none.tga: No such file or directory\n"},
        {"polygon { <0, 0, 0>, <1, 0, 0> }\n",
         "\nerror: polygon must have at least 3 vertices. \n", ""},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.scene);
        scratch_folder dir;
        write_file(dir / "scene.r", c.scene);
        const run_result r = run_zefra(dir.path(), {"-n", "-iscene.r", "-oout.tga"});
        EXPECT_EQ(r.status, 1);
        // This has to be an ASSERT: with an output shorter than the message the subtraction below
        // would wrap around and `substr` would throw.
        ASSERT_GE(r.out.size(), c.message.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message);
        // Just the first line is compared, as an excerpt of the scene may follow it. With nothing
        // on standard error `find` gives npos, npos + 1 wraps to 0, and the empty result equals
        // the empty `detail` of the polygon case.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.detail);
        EXPECT_FALSE(file_exists(dir / "out.tga"));
    }
}

TEST(Messages, APictureThatCannotBeWrittenSaysWhy) {
    scratch_folder dir;
    write_file(dir / "scene.r", sound_scene);
    write_file(dir / "floor.r", floor_file);
    // The folder `none` is never created, so opening the picture fails although the scene itself
    // is sound.
    const run_result r = run_zefra(dir.path(), {"-x", "-s", "-iscene.r", "-onone/out.tga"});
    EXPECT_EQ(r.status, 1);
    const std::string message = "\nerror: can't open none/out.tga\n";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    EXPECT_EQ(r.err, "  none/out.tga: No such file or directory\n");
}

TEST(Messages, AColumnFarIntoALineLongerThanABlockRead) {
    // The line begins in an earlier block of the reading than the token: read again from a
    // file, counted from what was kept of a pipe.
    scratch_folder dir;
    // `sphere { <0, 0, 0> ` is 19 characters long, so the number 1 stands at column 70000 + 19 + 1
    // = 70020.
    write_file(dir / "scene.r", std::string(70000, ' ') + "sphere { <0, 0, 0> 1 }\n");
    // The excerpt starts 60 characters before the token: 60 - 19 = 41 of the leading spaces, then
    // the text, with `...` for what was left out. The caret is therefore 3 + 60 places in, after
    // the indent of two that both lines share.
    const std::string detail = ":1:70020: found the number 1, expected ','\n  ..." +
                               std::string(60 - 19, ' ') + "sphere { <0, 0, 0> 1 }\n  " +
                               std::string(3 + 60, ' ') + "^\n";
    // Both ways of reading must give the same column, excerpt and caret; the name of the input is
    // the one difference allowed.
    const run_result from_file = run_with_input(dir, "-n -iscene.r", "/dev/null");
    EXPECT_EQ(from_file.status, 1);
    EXPECT_EQ(from_file.err, "  scene.r" + detail);
    const run_result from_pipe = run_with_input(dir, "-n -i-", "scene.r");
    EXPECT_EQ(from_pipe.status, 1);
    EXPECT_EQ(from_pipe.err, "  <stdin>" + detail);
}

TEST(Messages, AContinueFileThatIsNoneSaysWhy) {
    // A 4 x 3 header, then the pixel bytes.
    std::string header(18, '\0');
    // The fields set are the picture type (uncompressed true colour), the low bytes of width and
    // height, 24 bits per pixel, and the flag for rows stored from the top. The zeros left
    // elsewhere mean no identification text and no colour map, so pixels start at byte 18.
    header[2] = 2;
    header[12] = 4;
    header[14] = 3;
    header[16] = 24;
    header[17] = 32;
    struct continue_case {
        std::string picture;
        std::string message, reason;
    };
    // A line is 4 pixels of 3 bytes, 12 in all, and a full picture has 3 lines. 12 + 5 = 17 bytes
    // leave 5 over after one line; 12 * 4 = 48 bytes divide evenly but make one line too many. The
    // first case ends before the 18 bytes of a header.
    const std::vector<continue_case> cases = {
        {"xx", "Not a valid TGA!", "shorter than a Targa header"},
        {header + std::string(12 + 5, '\0'), "TGA doesn't end at a scanline",
         "17 bytes of pixels, not a whole number of lines of 12"},
        {header + std::string(12 * 4, '\0'), "TGA holds more lines than its height",
         "4 lines of pixels, height 3"},
    };
    for (const continue_case& c : cases) {
        SCOPED_TRACE(c.reason);
        scratch_folder dir;
        write_file(dir / "scene.r", sound_scene);
        write_file(dir / "floor.r", floor_file);
        write_file(dir / "out.tga", c.picture);
        // No size is given on the command line, so the expected reasons can be worked out from the
        // header alone.
        const run_result r = run_zefra(dir.path(), {"-x", "-s", "-c", "-iscene.r", "-oout.tga"});
        EXPECT_EQ(r.status, 1);
        const std::string message = "\nerror: " + c.message + "\n";
        ASSERT_GE(r.out.size(), message.size());
        EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
        EXPECT_EQ(r.err, "  out.tga: " + c.reason + "\n");
    }
}

TEST(Check, AMissingSceneFileSaysWhy) {
    scratch_folder dir;
    const run_result r = run_zefra(dir.path(), {"-n", "-inothere.r"});
    EXPECT_EQ(r.status, 1);
    // No `[` mark appears, because the scene is never opened. The message ends in an empty line,
    // as the one for a missing include does.
    EXPECT_EQ(r.out, banner + "\nerror: can't open nothere.r\n\n");
    EXPECT_EQ(r.err, "  nothere.r: No such file or directory\n");
}

TEST(StandardInput, TheSceneFromAPipeTracesAsFromItsFile) {
    scratch_folder dir;
    write_file(dir / "scene.r", sound_scene);
    // The include is found from the working folder.
    write_file(dir / "floor.r", floor_file);
    const std::string args = "-x -s -w16 -h12 -b";
    // The two runs differ only in where the scene comes from and in the name of the picture. That
    // name must not show up in the output, or the comparison below would fail.
    const run_result from_file = run_with_input(dir, args + " -iscene.r -ofile.tga", "/dev/null");
    const run_result from_input = run_with_input(dir, args + " -i- -oinput.tga", "scene.r");
    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_input.status, 0);
    std::string expected = without_times(from_file.out);
    // The reading mark is the one place where the outputs may differ. The 9 characters replaced
    // include the space after the name.
    expected.replace(expected.find("[scene.r "), 9, "[<stdin> ");
    EXPECT_EQ(without_times(from_input.out), expected);
    EXPECT_EQ(from_input.err, "");
    ASSERT_TRUE(file_exists(dir / "input.tga"));
    EXPECT_EQ(read_file(dir / "input.tga"), read_file(dir / "file.tga"));
    // Piped through a program, with -n.
    const run_result piped = run_with_input(dir, "-n -i-", "scene.r");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, banner + "[<stdin> .[floor.r ]]<end of scene>\n"
                                  "3 objects at toplevel, 0 bounds\n"
                                  "3 primitives in scene, 1 non primitives\n");
}

TEST(StandardInput, AStoppedTraceContinuesFromThePipeToTheSameBytes) {
    scratch_folder dir;
    write_file(dir / "scene.r", sound_scene);
    write_file(dir / "floor.r", floor_file);
    const std::string args = "-x -s -j2 -w16 -h12 -i- -opicture.tga";
    // The uninterrupted picture serves as the reference and is then shortened in place to become
    // the one to continue.
    ASSERT_EQ(run_with_input(dir, args, "scene.r").status, 0);
    const std::string whole = read_file(dir / "picture.tga");
    // Cut back to 5 whole lines, as a stopped trace leaves it.
    ASSERT_EQ(truncate((dir / "picture.tga").c_str(), 18 + 16 * 3 * 5), 0);
    // The scene is fed again from its beginning, since a continued run has to read it anew.
    const run_result r = run_with_input(dir, args + " -c", "scene.r");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("xres 16 x yres 12, starting at line 5\n"), std::string::npos) << r.out;
    EXPECT_TRUE(read_file(dir / "picture.tga") == whole);
}

TEST(StandardInput, AKeyPressDoesNotStopATraceWhoseSceneCameFromTheTerminal) {
    // The scene typed on the terminal and ended with ^D, then a key.
    scratch_folder dir;
    write_file(dir / "floor.r", floor_file);
    bool restored = false;
    // The escape `\x04` takes in every hexadecimal digit after it, so the key must not be one of
    // 0-9 or a-f; `k` ends the escape.
    const run_result r = run_zefra_on_terminal(
        dir.path(), {"-s", "-w40", "-h30", "-i-", "-oout.tga"}, sound_scene + "\x04k\n", &restored);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Stopped"), std::string::npos) << r.out;
    // A header of 18 bytes and all 30 lines of 40 pixels: the key left no line out.
    EXPECT_EQ(read_file(dir / "out.tga").size(), 18u + 40 * 30 * 3);
    EXPECT_TRUE(restored);
}

TEST(StandardInput, MessagesNameTheInput) {
    scratch_folder dir;
    write_file(dir / "bad.r", "sphere { <0, 0, 0>, 1 }\nsphere { <0, 0, 0> 1 }\n");
    const run_result r = run_with_input(dir, "-n -i-", "bad.r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "[<stdin> .\nerror (line 2): parse error\n");
    // The token is only 19 characters into its line, so the excerpt shows the line from its start,
    // without `...`. The caret follows the indent of 2 and those 19 characters.
    EXPECT_EQ(r.err, "  <stdin>:2:20: found the number 1, expected ','\n"
                     "  sphere { <0, 0, 0> 1 }\n"
                     "                     ^\n");
}

TEST(Messages, AFileInALongFolderIsNamedWhole) {
    scratch_folder dir;
    // The folder's name alone has 150 characters, which still fits the usual limit of 255 for one
    // name, so creating it succeeds while the message grows long.
    const std::string folder = dir / std::string(150, 'f');
    std::filesystem::create_directory(folder);
    // A Targa header that promises a pixel and holds none.
    std::string truncated(18, '\0');
    truncated[2] = 2;
    truncated[12] = truncated[14] = 1;
    truncated[16] = 24;
    truncated[17] = 32;
    write_file(folder + "/bad.tga", truncated);
    write_file(dir / "scene.r",
               "plane { z, 1 texture { image_map { tga \"" + folder + "/bad.tga\" } } }\n");
    // The picture is read together with the scene, so -n reports the fault as well, with the line
    // that names the file.
    const run_result r = run_zefra(dir.path(), {"-n", "-iscene.r"});
    EXPECT_EQ(r.status, 1);
    const std::string message = "\nerror (line 1): TGA file " + folder + "/bad.tga is truncated\n";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
}

}  // namespace

namespace {

// What -n prints for one frame: its line, the reading marks and the summary.
std::string checked_frame(int number, int frames, const std::string& clock,
                          const std::string& name) {
    // The marks and counts are fixed, so a scene checked with this must be called scene.r, include
    // floor.r and keep the same number of objects. `clock` is passed as the text expected in the
    // output, such as 0.25.
    return "frame " + std::to_string(number) + " of " + std::to_string(frames) + ", clock " +
           clock + ": " + name + "\n[scene.r .[floor.r ]]<end of scene>\n3 objects at toplevel, "
           "0 bounds\n3 primitives in scene, 1 non primitives\n";
}

}  // namespace

// -n with -f reads every frame's scene of the slice with its clock, and writes no frame file; the
// first frame whose scene is broken ends the check with its message and status 1.
TEST(Check, EveryFrameOfAnAnimationIsReadAndNoneTraced) {
    scratch_folder dir;
    write_file(dir / "scene.r",
               "camera { location <0, 0, -5> }\n"
               "light_source { <0, 5, -5> color red 1 green 1 blue 1 }\n"
               "sphere { <clock, 0, 0>, 1 texture { color red 1 } }\n"
               "include \"floor.r\"\n");
    write_file(dir / "floor.r", floor_file);
    // The clock runs from 0 to 1 over all 5 frames, not over the slice: frame k has (k - 1) / 4,
    // so frames 2 to 4 get 0.25, 0.5 and 0.75.
    const run_result r = run_zefra(dir.path(), {"-n", "-iscene.r", "-ofilm.tga", "-f5,2,4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + checked_frame(2, 5, "0.25", "film2.tga") +
                         checked_frame(3, 5, "0.5", "film3.tga") +
                         checked_frame(4, 5, "0.75", "film4.tga"));
    // All five names are tried, so frames outside the slice are covered too.
    for (int k = 1; k <= 5; k++)
        EXPECT_FALSE(file_exists(dir / ("film" + std::to_string(k) + ".tga"))) << k;

    // The sphere's closing brace is missing, so frame 1 already fails to parse.
    write_file(dir / "scene.r", "sphere { <clock, 0, 0>, 1 texture { color red 1 }\n");
    const run_result broken = run_zefra(dir.path(), {"-n", "-iscene.r", "-ofilm.tga", "-f3"});
    EXPECT_EQ(broken.status, 1);
    // `rfind` with position 0 can match only at the very start, which makes this a test for a
    // prefix: the frame's line is printed before its scene is read.
    EXPECT_EQ(broken.out.rfind(banner + "frame 1 of 3, clock 0: film1.tga\n", 0), 0u)
        << broken.out;
    EXPECT_EQ(broken.out.find("frame 2 of 3"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("\nerror"), std::string::npos) << broken.out;
}

// An animation's scene from standard input: every frame reads the whole scene again, to the
// bytes of the same frames read from the file.
TEST(StandardInput, EveryFrameOfAnAnimationReadsTheWholeScene) {
    scratch_folder dir;
    write_file(dir / "scene.r",
               "camera { location <0, 0, -5> }\n"
               "light_source { <0, 5, -5> color red 1 green 1 blue 1 }\n"
               "sphere { <clock, 0, 0>, 1 texture { color red 1 } }\n");
    const run_result file =
        run_zefra(dir.path(), {"-x", "-s", "-iscene.r", "-ofile.tga", "-w16", "-h12", "-f3"});
    ASSERT_EQ(file.status, 0) << file.out;
    // The first frame reads standard input to its end, so frames 2 and 3 come out right only if
    // the scene's text can be had again.
    const run_result piped =
        run_with_input(dir, "-x -s -i- -opiped.tga -w16 -h12 -f3", "scene.r");
    ASSERT_EQ(piped.status, 0) << piped.out;
    for (int k = 1; k <= 3; k++) {
        const std::string n = std::to_string(k);
        // Comparing inside EXPECT_TRUE keeps the bytes of the pictures out of a failure's report,
        // which names the frame instead.
        EXPECT_TRUE(read_file(dir / ("piped" + n + ".tga")) == read_file(dir / ("file" + n + ".tga")))
            << k;
    }
    // Frames of different clocks differ: each frame really read its clock.
    EXPECT_FALSE(read_file(dir / "piped1.tga") == read_file(dir / "piped3.tga"));
}
