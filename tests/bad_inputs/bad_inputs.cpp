// Bad asset files against the real executables.
//
//   snowscene-bad-inputs record  PATH/snowscene-record [CASE...]
//   snowscene-bad-inputs program PATH/snowscene [CASE...]   (needs an X display)
//   snowscene-bad-inputs assets DIR      writes the good assets the cases start from
//
// The X server must not reset when its last client leaves (Xvfb -noreset):
// a program started during a reset finds no display.
//
// Each case starts from a folder of good assets and replaces one file with a
// bad one. The outcome must be either a one-line message on stderr naming
// the file, with exit status 1, or a safe run: the record tool writes its
// files and exits 0; the program shows its window, runs until Escape (sent
// with xdotool) and exits 0. Never a signal, never a hang. Prints one line
// per case and exits 1 if any case went otherwise.
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/pictures.h"
#include "scene/asset_files.h"
#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace snow;
using fixtures::png_recipe;

const std::string picture = asset_files::picture;
const std::string matte = asset_files::matte;
const std::string sprites = asset_files::sprites;
const std::string tune = asset_files::tune;

// ---- Making the bad files ---------------------------------------------------

std::vector<std::uint8_t> bytes_of(const std::string& path) { return fixtures::read_bytes(path); }

void cut(const std::string& path, double keep) {
    auto b = bytes_of(path);
    b.resize(std::size_t(double(b.size()) * keep));
    fixtures::write_bytes(path, b);
}

void cut_to(const std::string& path, std::size_t keep) {
    auto b = bytes_of(path);
    b.resize(std::min(keep, b.size()));
    fixtures::write_bytes(path, b);
}

void random_bytes(const std::string& path) {
    std::mt19937 rng(20251215);
    std::vector<std::uint8_t> b(4096);
    for (auto& v : b) v = std::uint8_t(rng());
    fixtures::write_bytes(path, b);
}

// Rewrites a PNG's IHDR size and its CRC.
void png_claim(const std::string& path, std::uint32_t w, std::uint32_t h) {
    auto png = bytes_of(path);
    for (int i = 0; i < 4; ++i) {
        png[16 + std::size_t(i)] = std::uint8_t(w >> (24 - 8 * i));
        png[20 + std::size_t(i)] = std::uint8_t(h >> (24 - 8 * i));
    }
    std::uint32_t crc = 0xFFFFFFFFu;  // CRC-32 of "IHDR" and its 13 bytes
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) png[29 + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    fixtures::write_bytes(path, png);
}

// Rewrites a baseline JPEG's frame size.
void jpeg_claim(const std::string& path, std::uint16_t w, std::uint16_t h) {
    auto jpg = bytes_of(path);
    for (std::size_t i = 2; i + 8 < jpg.size(); ++i) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
            jpg[i + 5] = std::uint8_t(h >> 8), jpg[i + 6] = std::uint8_t(h);
            jpg[i + 7] = std::uint8_t(w >> 8), jpg[i + 8] = std::uint8_t(w);
            fixtures::write_bytes(path, jpg);
            return;
        }
    }
    throw std::runtime_error("no SOF0 marker in " + path);
}

void must(const result<bool>& r, const std::string& what) {
    if (!r) throw std::runtime_error(what + ": " + r.error);
}

// The good picture: a gradient with the ground's band, as the fixtures make it.
pixmap good_picture(int w, int h) { return fixtures::small_assets(w, h, 500, 510).picture; }

// A PNG of the picture in any layout: `sample(x, y, c)` gives the sample as
// libpng takes it (8-bit, or 16-bit written as two bytes high first).
png_recipe layout(int w, int h, int color_type, int depth, const std::function<std::uint16_t(int, int, int)>& sample) {
    png_recipe s;
    s.width = w, s.height = h, s.color_type = color_type, s.bit_depth = depth;
    const int channels = color_type == PNG_COLOR_TYPE_GRAY         ? 1
                         : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : color_type == PNG_COLOR_TYPE_RGB        ? 3
                         : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t v = sample(x, y, c);
                if (depth == 16)
                    s.data.push_back(std::uint8_t(v)), s.data.push_back(std::uint8_t(v >> 8));  // swapped on write
                else
                    s.data.push_back(std::uint8_t(v));
            }
    return s;
}

// The four flakes of the sprite sheet: 1 where a flake pixel is.
int flake_at(int x, int y) {
    static const char* shapes[4] = {".#.###.#.", "#.#.#.#.#", "....#....", "#########"};
    return shapes[(x / 3) % 4][(y % 3) * 3 + x % 3] == '#';
}

// ---- The table ----------------------------------------------------------------

enum class outcome { refused, safe };

struct bad_case {
    std::string name;
    std::string file;                              // the asset it replaces
    std::function<void(const std::string&)> make;  // writes the bad file at that path
    outcome program;
    outcome record;
    std::string reason;  // part of the message when refused ("" for any)
    // Extra checks of the record tool's output folder; returns what is wrong.
    std::function<std::string(const std::string&)> check_record = nullptr;
};

std::string count_outside_black(const std::string& out, int pw, int ph) {
    auto frame = decode_pixmap_file(out + "/frame.png");
    auto bg = decode_pixmap_file(out + "/background.png");
    if (!frame || !bg) return "cannot read frame.png or background.png";
    if (bg->width != pw || bg->height != ph) {
        return "background.png is " + std::to_string(bg->width) + " x " + std::to_string(bg->height);
    }
    // Outside the picture only flakes are drawn: nearly all of it is black.
    long lit = 0, total = 0;
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            if (x >= pw || y >= ph) ++total, lit += (read_pixel(*frame, x, y) & 0xFFFFFF) != 0;
    if (lit * 10 > total)
        return "outside the picture " + std::to_string(lit) + " of " + std::to_string(total) + " pixels are lit";
    return "";
}

std::vector<bad_case> cases() {
    std::vector<bad_case> c;
    const outcome R = outcome::refused, S = outcome::safe;
    for (const std::string& f : {picture, matte, sprites, tune}) {
        const std::string short_name = f == picture   ? "picture"
                                       : f == matte   ? "matte"
                                       : f == sprites ? "sprites"
                                                      : "tune";
        const outcome rec = f == tune ? S : R;  // the record tool plays no tune
        c.push_back({short_name + "_missing", f, [](const std::string& p) { fs::remove(p); }, R, rec,
                     "No such file or directory"});
        c.push_back(
            {short_name + "_empty", f, [](const std::string& p) { fixtures::write_bytes(p, {}); }, R, rec, "empty"});
        c.push_back({short_name + "_directory", f, [](const std::string& p) { fs::remove(p), fs::create_directory(p); },
                     R, rec, "directory"});
        c.push_back({short_name + "_random_bytes", f, random_bytes, R, rec, ""});
    }

    // The picture.
    c.push_back({"picture_truncated_jpeg", picture, [](const std::string& p) { cut(p, 0.5); }, R, R, "JPEG"});
    c.push_back({"picture_jpeg_cut_in_header", picture, [](const std::string& p) { cut_to(p, 100); }, R, R, "JPEG"});
    c.push_back({"picture_png_named_jpg", picture,
                 [](const std::string& p) { must(write_png_file(p, good_picture(1024, 768)), p); }, S, S, ""});
    c.push_back({"picture_huge_jpeg_side", picture, [](const std::string& p) { jpeg_claim(p, 60000, 60000); }, R, R,
                 "larger than 16384 on a side"});
    c.push_back({"picture_huge_jpeg_pixels", picture, [](const std::string& p) { jpeg_claim(p, 16000, 16000); }, R, R,
                 "16000 x 16000, more than 64 megapixels"});
    c.push_back({"picture_huge_png", picture,
                 [](const std::string& p) {
                     must(write_png_file(p, good_picture(64, 48)), p);
                     png_claim(p, 100000, 100000);
                 },
                 R, R, "larger than 16384 on a side"});
    c.push_back({"picture_smaller_than_display", picture,
                 [](const std::string& p) { must(write_jpeg_file(p, good_picture(512, 384), 90), p); }, S, S, "",
                 [](const std::string& out) { return count_outside_black(out, 512, 384); }});
    c.push_back(
        {"picture_grey_jpeg", picture,
         [](const std::string& p) {
             must(write_jpeg_file(
                      p, fixtures::make_pixmap(1024, 768, 1, [](int x, int y, int) { return (x + y) & 255; }), 90),
                  p);
         },
         S, S, ""});
    c.push_back({"picture_png_16bit", picture,
                 [](const std::string& p) {
                     fixtures::write_png(p, layout(1024, 768, PNG_COLOR_TYPE_RGB, 16, [](int x, int y, int ch) {
                                             return std::uint16_t((x * 64 + y * 16 + ch * 5000) & 0xFFFF);
                                         }));
                 },
                 S, S, ""});
    c.push_back({"picture_png_palette", picture,
                 [](const std::string& p) {
                     png_recipe s = layout(1024, 768, PNG_COLOR_TYPE_PALETTE, 8,
                                           [](int x, int y, int) { return std::uint16_t((x / 4 + y) % 16); });
                     for (int i = 0; i < 16; ++i)
                         s.palette.insert(s.palette.end(), {std::uint8_t(i * 16), 80, std::uint8_t(255 - i * 16)});
                     fixtures::write_png(p, s);
                 },
                 S, S, ""});

    // The matte.
    c.push_back({"matte_truncated_png", matte, [](const std::string& p) { cut(p, 0.5); }, R, R, "PNG"});
    c.push_back({"matte_huge_png_side", matte, [](const std::string& p) { png_claim(p, 100000, 100000); }, R, R,
                 "larger than 16384 on a side"});
    c.push_back({"matte_huge_png_pixels", matte, [](const std::string& p) { png_claim(p, 16000, 16000); }, R, R,
                 "more than 64 megapixels"});
    c.push_back({"matte_huge_jpeg", matte,
                 [](const std::string& p) {
                     must(write_jpeg_file(p, good_picture(64, 48), 90), p);
                     jpeg_claim(p, 16000, 16000);
                 },
                 R, R, "more than 64 megapixels"});
    c.push_back({"matte_smaller_than_display", matte,
                 [](const std::string& p) {
                     must(write_png_file(p, fixtures::make_pixmap(512, 384, 3,
                                                                  [](int, int, int ch) { return ch == 0 ? 255 : 0; })),
                          p);
                 },
                 S, S, "",
                 [](const std::string& out) -> std::string {
                     // Blocked where the matte is red; below it the cells stay
                     // free (snow only grows up and sideways).
                     auto grid = decode_pixmap_file(out + "/grid.png");
                     if (!grid || grid->width != 1024 || grid->height != 768) return "cannot read grid.png";
                     if (grid->at(100, 100)[0] != 255 || grid->at(510, 382)[0] != 255)
                         return "the matte's cells are not blocked";
                     for (int y = 384; y < 768; ++y)
                         for (int x = 0; x < 1024; ++x)
                             if (grid->at(x, y)[0])
                                 return "cell " + std::to_string(x) + "," + std::to_string(y) + " is blocked";
                     return "";
                 }});
    c.push_back({"matte_png_16bit", matte,
                 [](const std::string& p) {
                     fixtures::write_png(p, layout(1024, 768, PNG_COLOR_TYPE_RGB, 16, [](int, int y, int ch) {
                                             return std::uint16_t(ch == 0 && y >= 500 && y < 510 ? 0xFFFF : 0);
                                         }));
                 },
                 S, S, ""});
    c.push_back({"matte_grey_alpha", matte,
                 [](const std::string& p) {
                     fixtures::write_png(p, layout(1024, 768, PNG_COLOR_TYPE_GRAY_ALPHA, 8, [](int, int y, int ch) {
                                             return std::uint16_t(ch == 1 ? 255 : y >= 500 && y < 510 ? 255 : 0);
                                         }));
                 },
                 S, S, ""});
    c.push_back({"matte_palette_trns", matte,
                 [](const std::string& p) {
                     png_recipe s = layout(1024, 768, PNG_COLOR_TYPE_PALETTE, 1, [](int, int, int) { return 0; });
                     s.data.clear();
                     for (int y = 0; y < 768; ++y) s.data.insert(s.data.end(), 128, y >= 500 && y < 510 ? 0xFF : 0x00);
                     s.palette = {0, 0, 0, 255, 255, 255}, s.trns_alpha = {0};
                     fixtures::write_png(p, s);
                 },
                 S, S, ""});

    // The sprite sheet.
    auto sheet = [](int w, int h) {
        return [w, h](const std::string& p) {
            must(write_png_file(
                     p, fixtures::make_pixmap(w, h, 3, [](int x, int y, int) { return flake_at(x, y) ? 255 : 0; })),
                 p);
        };
    };
    c.push_back({"sprites_11x3", sprites, sheet(11, 3), R, R, "it must be at least 12 x 3"});
    c.push_back({"sprites_12x2", sprites, sheet(12, 2), R, R, "it must be at least 12 x 3"});
    c.push_back({"sprites_truncated_png", sprites, [](const std::string& p) { cut(p, 0.6); }, R, R, "PNG"});
    c.push_back({"sprites_huge_png", sprites, [](const std::string& p) { png_claim(p, 20000, 3); }, R, R,
                 "larger than 16384 on a side"});
    c.push_back({"sprites_bigger_sheet", sprites, sheet(24, 6), S, S, ""});
    c.push_back({"sprites_palette_trns", sprites,
                 [](const std::string& p) {
                     png_recipe s = layout(12, 3, PNG_COLOR_TYPE_PALETTE, 8,
                                           [](int x, int y, int) { return std::uint16_t(flake_at(x, y)); });
                     s.palette = {0, 0, 0, 250, 250, 255}, s.trns_alpha = {0};
                     fixtures::write_png(p, s);
                 },
                 S, S, ""});
    c.push_back({"sprites_grey_alpha", sprites,
                 [](const std::string& p) {
                     fixtures::write_png(p, layout(12, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, [](int x, int y, int ch) {
                                             return std::uint16_t(ch == 0 ? 240 : flake_at(x, y) ? 255 : 0);
                                         }));
                 },
                 S, S, ""});
    c.push_back({"sprites_rgba_16bit", sprites,
                 [](const std::string& p) {
                     fixtures::write_png(p, layout(12, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16, [](int x, int y, int ch) {
                                             return std::uint16_t(ch == 3 ? (flake_at(x, y) ? 0xFFFF : 0) : 0xF000);
                                         }));
                 },
                 S, S, ""});
    c.push_back({"sprites_grey_trns", sprites,
                 [](const std::string& p) {
                     png_recipe s = layout(12, 3, PNG_COLOR_TYPE_GRAY, 8,
                                           [](int x, int y, int) { return std::uint16_t(flake_at(x, y) ? 255 : 7); });
                     s.trns_color = {7};
                     fixtures::write_png(p, s);
                 },
                 S, S, ""});

    // The tune: the record tool does not read it.
    c.push_back({"tune_cut_in_headers", tune, [](const std::string& p) { cut_to(p, 200); }, R, S, ""});
    c.push_back({"tune_truncated_in_sound", tune,
                 [](const std::string& p) {
                     fixtures::write_ogg(p, 44100, 2, 4.0);
                     cut(p, 0.6);
                 },
                 S, S, ""});
    c.push_back(
        {"tune_six_channels", tune, [](const std::string& p) { fixtures::write_ogg(p, 44100, 6, 1.0); }, S, S, ""});
    c.push_back({"tune_mono", tune, [](const std::string& p) { fixtures::write_ogg(p, 22050, 1, 1.0); }, S, S, ""});
    c.push_back({"tune_48k", tune, [](const std::string& p) { fixtures::write_ogg(p, 48000, 2, 1.0); }, S, S, ""});
    return c;
}

// ---- Running ------------------------------------------------------------------

using clock_type = std::chrono::steady_clock;

struct run_result {
    bool exited = false;  // false: killed by a signal or by the timeout
    int status = -1;      // exit status, or the signal number
    bool timed_out = false;
    std::string err;
};

std::string slurp(const std::string& path) {
    auto b = fixtures::read_bytes(path);
    return std::string(b.begin(), b.end());
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& errfile) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::FILE* e = std::freopen(errfile.c_str(), "w", stderr);
        std::FILE* o = std::freopen("/dev/null", "w", stdout);
        (void)e, (void)o;
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("execv");
        _exit(127);
    }
    return pid;
}

// Waits for pid up to `seconds`; kills it when the time is up.
run_result wait_for(pid_t pid, double seconds, const std::string& errfile) {
    run_result r;
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    int st = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (clock_type::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.exited = !r.timed_out && WIFEXITED(st);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? WTERMSIG(st) : -1;
    r.err = slurp(errfile);
    return r;
}

bool quiet_ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string describe(const run_result& r) {
    if (r.timed_out) return "hung (killed after the time limit)";
    if (!r.exited) return "killed by signal " + std::to_string(r.status);
    return "exit " + std::to_string(r.status);
}

// Checks a refusal: exit 1 and exactly one line naming the file.
std::string check_refused(const run_result& r, const std::string& prog, const bad_case& c) {
    if (!r.exited || r.status != 1) return describe(r) + ", stderr: " + first_line(r.err);
    const std::string want = prog + ": cannot load " + c.file + ": ";
    if (r.err.empty() || r.err.back() != '\n' || r.err.find('\n') != r.err.size() - 1) return "not one line: " + r.err;
    if (r.err.rfind(want, 0) != 0) return "does not name the file: " + first_line(r.err);
    if (!c.reason.empty() && r.err.find(c.reason) == std::string::npos)
        return "no '" + c.reason + "': " + first_line(r.err);
    return "";
}

// A case folder: the good assets, then the case's bad file.
std::string case_dir(const std::string& good, const std::string& root, const bad_case& c) {
    const std::string dir = root + "/" + c.name;
    fs::create_directories(dir);
    for (const auto& f : {picture, matte, sprites, tune}) fs::copy_file(good + "/" + f, dir + "/" + f);
    c.make(dir + "/" + c.file);
    return dir;
}

std::string run_record(const std::string& exe, const std::string& dir, const bad_case& c) {
    const std::string out = dir + "-out";
    const pid_t pid = spawn({exe, "--assets", dir, "--frames", "200", "--out", out}, dir + "-stderr");
    const run_result r = wait_for(pid, 30, dir + "-stderr");
    if (c.record == outcome::refused) return check_refused(r, "snowscene-record", c);
    if (!r.exited || r.status != 0) return describe(r) + ", stderr: " + first_line(r.err);
    auto frame = decode_pixmap_file(out + "/frame.png");
    if (!frame || frame->width != 1024 || frame->height != 768) return "no 1024 x 768 frame.png";
    return c.check_record ? c.check_record(out) : "";
}

// The window of the process, or "" when it has none (yet).
std::string window_of(pid_t pid) {
    std::FILE* f = popen(("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null").c_str(), "r");
    if (!f) return "";
    char line[64] = {0};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    pclose(f);
    if (!got) return "";
    std::string w = line;
    while (!w.empty() && (w.back() == '\n' || w.back() == ' ')) w.pop_back();
    return w;
}

// Polls until the process ends or `seconds` pass; true when it ended.
bool ended_within(pid_t pid, double seconds, int& st) {
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid) return true;
        if (clock_type::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string run_program(const std::string& exe, const std::string& dir, const bad_case& c) {
    // The program reads its assets from its own folder: a copy, not a link,
    // because the link would be resolved back to the build folder.
    const std::string copy = dir + "/snowscene";
    fs::copy_file(exe, copy);
    const std::string errfile = dir + "-stderr";
    const pid_t pid = spawn({copy}, errfile);

    // It opens its window first, then loads the assets: a refusal ends it
    // soon after the window appears.
    int st = 0;
    bool ended = false;
    std::string window;
    const auto end = clock_type::now() + std::chrono::seconds(10);
    while (!ended && window.empty() && clock_type::now() < end) {
        ended = ended_within(pid, 0.05, st);
        if (!ended) window = window_of(pid);
    }
    if (!ended && window.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return "no window and no exit within 10 s, stderr: " + first_line(slurp(errfile));
    }
    if (!ended) ended = ended_within(pid, 1.0, st);
    bool escaped = false;
    if (!ended) {
        // Still running: the scene is up. Escape ends it (pressed again
        // should a press be dropped with a focus change). The window is
        // looked up each time: the display may have replaced its first one.
        const auto give_up = clock_type::now() + std::chrono::seconds(5);
        while (!ended && clock_type::now() < give_up) {
            window = window_of(pid);
            if (!window.empty()) quiet_ok("xdotool windowfocus --sync " + window + " key Escape");
            ended = ended_within(pid, 0.5, st);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return "did not end on Escape";
        }
        escaped = true;
    }
    run_result r;
    r.exited = WIFEXITED(st);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? WTERMSIG(st) : -1;
    r.err = slurp(errfile);
    // A refusal may come after the first Escape when loading is slow; the
    // exit status and message tell it from a run that Escape ended.
    if (c.program == outcome::refused) return check_refused(r, "snowscene", c);
    if (!escaped) return "ended by itself: " + describe(r) + ", stderr: " + first_line(r.err);
    if (!r.exited || r.status != 0) return "after Escape: " + describe(r) + ", stderr: " + first_line(r.err);
    return "";
}

}  // namespace

// The good assets: a 1024 x 768 picture, a matte with a band at rows
// 500..509, a 12 x 3 sprite sheet and half a second of stereo.
void write_good_assets(const std::string& dir) {
    const fixtures::asset_set a = fixtures::small_assets(1024, 768, 500, 510);
    must(write_jpeg_file(dir + "/" + picture, a.picture, 100), picture);
    must(write_png_file(dir + "/" + matte, a.matte), matte);
    must(write_png_file(dir + "/" + sprites, a.sprites), sprites);
    fixtures::write_ogg(dir + "/" + tune, 22050, 2, 0.5);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "assets") == 0) {
        try {
            fs::create_directories(argv[2]);
            write_good_assets(argv[2]);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "snowscene-bad-inputs: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 3 || (std::strcmp(argv[1], "record") != 0 && std::strcmp(argv[1], "program") != 0)) {
        std::fprintf(stderr, "usage: %s record|program EXECUTABLE [CASE...] | assets DIR\n", argv[0]);
        return 2;
    }
    const bool program = std::strcmp(argv[1], "program") == 0;
    const std::string exe = fs::absolute(argv[2]).string();
    std::vector<std::string> only(argv + 3, argv + argc);
    try {
        const std::string root = fixtures::temp_dir();
        const std::string good = fixtures::temp_dir();
        write_good_assets(good);
        int failed = 0, ran = 0;
        for (const bad_case& c : cases()) {
            if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
            const auto t0 = clock_type::now();
            const std::string dir = case_dir(good, root, c);
            const std::string problem = program ? run_program(exe, dir, c) : run_record(exe, dir, c);
            const double secs = std::chrono::duration<double>(clock_type::now() - t0).count();
            const outcome want = program ? c.program : c.record;
            const std::string err = slurp(dir + "-stderr");
            std::printf(
                "%-4s %-30s %-8s %5.1fs  %s\n", problem.empty() ? "ok" : "FAIL", c.name.c_str(),
                want == outcome::safe ? "safe run" : "refused", secs,
                problem.empty() ? first_line(want == outcome::safe ? std::string() : err).c_str() : problem.c_str());
            std::fflush(stdout);
            ++ran;
            failed += !problem.empty();
        }
        std::printf("%d passed, %d failed\n", ran - failed, failed);
        if (failed == 0) fs::remove_all(root), fs::remove_all(good);
        return failed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "snowscene-bad-inputs: %s\n", e.what());
        return 1;
    }
}
