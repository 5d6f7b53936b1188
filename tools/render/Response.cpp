/*
 * Measures the loaded effect with sine waves and turns the results into a PNG picture and a CSV
 * table beside it. writeResponse reserves both outputs, reads the title from a probe instance,
 * builds one work list and lets several threads share it, with measure filling in one entry per
 * call. The threads share read-only cosine and sine tables, an atomic index into the list and the
 * first error. Once they are joined, the list becomes CSV text and a gnuplot script, which
 * runGnuplot pipes to a child process that draws into the PNG's descriptor. The split marks are
 * computed from formulas instead of being measured. Both files are committed only after the
 * drawing and the table have been written.
 */
#include "Response.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "RenderJob.h"
#include "SafeOutput.h"

extern char** environ;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The plot script repeats these levels as fixed tick marks, and its text names a 1 kHz sine and
// the 2nd to 10th harmonic, so a change to the levels, kDistortionHz or kHighestHarmonic must be
// made there too.
constexpr double kLevelsDbfs[] = {-40.0, -20.0, -6.0};
constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;
constexpr int kStepsPerOctave = 6;
constexpr double kDistortionHz = 1000.0;
constexpr int kHighestHarmonic = 10;
// The sine runs a quarter second to let the six stages settle, then is measured over half a
// second: a whole number of periods, since each test frequency is put on a multiple of 2 Hz.
constexpr double kSettleSeconds = 0.25;
constexpr double kMeasureSeconds = 0.5;
constexpr int kBlockSize = 512;
// Starting the sine off zero keeps it clear of the effect's near-silence guard, whose noise
// would make the numbers differ from run to run.
constexpr double kStartPhase = kPi / 4;

// The first three fields are the question and are set by position when the work list is built, so
// their order matters. measure fills in the other two; thdPercent stays 0 when harmonics is false.
struct Measurement {
    double levelDbfs;
    int bin;  // test frequency = bin / kMeasureSeconds
    bool harmonics;
    double gainDb = 0;
    double thdPercent = 0;
};

// Drives one new instance with a sine and correlates the output, over whole periods, with
// sine and cosine at the fundamental (and, for distortion, at each harmonic).
bool measure(const PluginLibrary& library, const EffectSettings& settings, double rate,
             const std::vector<double>& cosTable, const std::vector<double>& sinTable,
             Measurement& m, std::string& error)
{
    // A new instance for every measurement keeps filter state from one sine out of the next.
    // createInstance also reseeds rand under its lock, so the result does not depend on which
    // thread takes which entry.
    auto instance = createInstance(library, error);
    if (!instance)
        return false;
    instance->start(static_cast<float>(rate), kBlockSize);
    applySettings(*instance, settings);
    // The table length sets the measuring window in samples: 24000 at 48000 Hz, after 12000
    // samples of settling.
    const long window = static_cast<long>(cosTable.size());
    const long settle = std::lround(rate * kSettleSeconds);
    // Decibels to peak amplitude: -40 dBFS gives 0.01 and -20 dBFS gives 0.1.
    const double amplitude = std::pow(10.0, m.levelDbfs / 20.0);
    const int harmonics = m.harmonics ? kHighestHarmonic : 1;
    // One element more than needed, so that the index is the harmonic number; element 0 stays
    // unused.
    std::vector<std::complex<double>> sums(harmonics + 1);

    std::vector<double> left(kBlockSize), right(kBlockSize), outL(kBlockSize), outR(kBlockSize);
    double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {outL.data(), outR.data()};
    for (long start = 0; start < settle + window; start += kBlockSize) {
        // The last block is cut to what remains: at 48000 Hz the 36000 samples make 70 full blocks
        // and one of 160.
        const int frames = static_cast<int>(std::min<long>(kBlockSize, settle + window - start));
        for (int i = 0; i < frames; ++i) {
            // Reducing the product as an integer keeps the sine's argument within one turn, so
            // rounding does not build up along the signal and the period repeats exactly.
            const long phase = (static_cast<long>(m.bin) * (start + i)) % window;
            left[i] = right[i] = amplitude * std::sin(2 * kPi * phase / window + kStartPhase);
        }
        // Buffers of double need the effect's 64-bit entry, which writeResponse has checked on its
        // probe before any measurement starts.
        instance->process(inputs, outputs, frames);
        for (int i = 0; i < frames; ++i) {
            // Negative while the effect settles. At 48000 Hz the block starting at sample 11776
            // straddles the boundary: its first 224 samples are skipped and the rest are summed.
            const long n = start + i - settle;
            if (n < 0)
                continue;
            for (int h = 1; h <= harmonics; ++h) {
                // Harmonic h steps through the same tables h times as fast, wrapping at the
                // window. The tables hold whole periods of every bin, so the fundamental does not
                // leak into the harmonic sums.
                const long index = (static_cast<long>(h) * m.bin * n) % window;
                sums[h] += std::complex<double>(outL[i] * cosTable[index], outL[i] * sinTable[index]);
            }
        }
    }
    // A sine of amplitude A sums to A * window / 2 in magnitude, hence the factor 2 / window.
    // Taking the magnitude also removes the start phase and any delay in the effect.
    const double fundamental = 2.0 * std::abs(sums[1]) / window;
    m.gainDb = 20.0 * std::log10(fundamental / amplitude);
    // Harmonics add as powers. A harmonic that reaches half the sample rate would fold back onto
    // another frequency, so the sum stops there: at 16000 Hz the window is 8000 and bin 500 stops
    // at h = 8, leaving the 2nd to 7th.
    double harmonicPower = 0;
    for (int h = 2; h <= harmonics; ++h) {
        if (2L * h * m.bin >= window)  // at or above half the sample rate
            break;
        const double a = 2.0 * std::abs(sums[h]) / window;
        harmonicPower += a * a;
    }
    m.thdPercent = fundamental > 0 ? 100.0 * std::sqrt(harmonicPower) / fundamental : 0.0;
    return true;
}

// Six steps per octave from 20 Hz: step 59 gives about 18246 Hz and step 60 would give 20480, so
// the loop yields 60 values and the upper limit itself is added as the 61st.
std::vector<double> testFrequencies()
{
    std::vector<double> hz;
    for (int step = 0;; ++step) {
        const double f = kLowestHz * std::pow(2.0, static_cast<double>(step) / kStepsPerOctave);
        if (f >= kHighestHz)
            break;
        hz.push_back(f);
    }
    hz.push_back(kHighestHz);
    return hz;
}

// The documented smoothing filter of each split, from input to held value:
// H(z) = (c + (c/2)(1 - 2c) z^-1) / (1 - (1 - c/2) z^-1 + c(1 - c) z^-2).
double magnitudeAt(double coeff, double omega)
{
    // z^-1 on the unit circle, with omega in radians per sample. At omega 0 numerator and
    // denominator both come to 1.5c - c^2, so the gain there is 1.
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> numerator = coeff + (coeff / 2) * (1 - 2 * coeff) * z1;
    const std::complex<double> denominator = 1.0 - (1 - coeff / 2) * z1 + coeff * (1 - coeff) * z1 * z1;
    return std::abs(numerator / denominator);
}

// The documented split coefficients: with s the rate over 44100 Hz, each split's coefficient
// is 0.564 to the power sqrt(s) + s/2 plus its offset. Only the marks come from this; every
// curve of the picture is measured through the loaded effect.
constexpr double kSplitReferenceRate = 44100.0;
constexpr double kSplitBase = 0.564;
constexpr double kSplitOffsets[] = {0.85, 4.1, 7.1};  // highest split first

// At 44100 Hz the scale is 1 and the exponent is 1.5 plus the offset: 0.85 gives a coefficient of
// about 0.26 and 7.1 about 0.007. A larger offset means a smaller coefficient and a lower split.
double splitCoefficient(double sampleRate, double offset)
{
    const double scale = sampleRate / kSplitReferenceRate;
    return std::pow(kSplitBase, std::sqrt(scale) + scale * 0.5 + offset);
}

std::string settingsText(const PluginInstance& instance)
{
    std::ostringstream text;
    char value[16];
    for (int i = 0; i < kControlCount; ++i) {
        std::snprintf(value, sizeof value, "%.2f", instance.getParameter(i));
        text << (i ? "  " : "") << instance.text(effGetParamName, i) << " " << value;
    }
    return text.str();
}

// Effect-reported text goes into the plot's title only as letters, digits, spaces and dots,
// so nothing in it can end the title or begin a command.
std::string plainText(const std::string& text)
{
    std::string plain;
    // The cast matters because isalnum is undefined for a negative char, which bytes beyond ASCII
    // can be. Such bytes, quotes and backslashes become spaces.
    for (char c : text)
        plain += std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '.' ? c : ' ';
    return plain;
}

std::string frequencyLabel(double hz)
{
    char text[32];
    if (hz >= 1000)
        std::snprintf(text, sizeof text, "%.2f kHz", hz / 1000);
    else
        std::snprintf(text, sizeof text, "%.0f Hz", hz);
    return text;
}

// gnuplot is started without a shell, reads the script on its standard input and draws
// the picture on its standard output, which is the output file: no file name, nor any other
// text a user gave, is ever part of what gnuplot reads.
bool runGnuplot(const std::string& script, int pictureFd, std::string& error)
{
    int pipeFds[2];
    // Close-on-exec keeps the write end out of gnuplot; holding a copy of it, gnuplot would never
    // see the end of its own input. The descriptors made by the dup2 actions below do not carry
    // the flag and so survive the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("Cannot start gnuplot to draw the response (") + std::strerror(errno) + ").";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pictureFd, STDOUT_FILENO);
    char program[] = "gnuplot";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, so the messages below are
    // built from spawned.
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, a write to a gnuplot that has exited fails instead of
    // blocking on a full pipe.
    close(pipeFds[0]);
    if (spawned != 0) {
        close(pipeFds[1]);
        error = spawned == ENOENT
                    ? "gnuplot is needed to draw the response but was not found; install it "
                      "(apt-get install gnuplot-nox)."
                    : std::string("Cannot start gnuplot to draw the response (") + std::strerror(spawned) + ").";
        return false;
    }
    size_t written = 0;
    while (written < script.size()) {
        const ssize_t n = write(pipeFds[1], script.data() + written, script.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Must come before the wait: gnuplot reads until the end of its input, so waiting with the
    // pipe still open could hang both processes.
    close(pipeFds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status of 0 is not enough, since gnuplot may have stopped before it had read the
    // whole script.
    if (written != script.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "gnuplot failed to draw the response picture; its messages are above.";
        return false;
    }
    return true;
}

}  // namespace

// "plot.png" gives "plot.csv", while "plot" and "plot.PNG" just gain ".csv", as the match is
// case-sensitive. A bare ".png" becomes ".png.csv", because something must precede the suffix.
std::string csvPathFor(const std::string& pngPath)
{
    const std::string suffix = ".png";
    if (pngPath.size() > suffix.size() &&
        pngPath.compare(pngPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return pngPath.substr(0, pngPath.size() - suffix.size()) + ".csv";
    return pngPath + ".csv";
}

double splitFrequency(double coeff, double sampleRate)
{
    // The gain falls from 1 at 0 Hz; bisect for 1/sqrt(2) below half the sample rate.
    const double target = std::sqrt(0.5);
    // The gain at low stays above the target and the gain at high is taken to be at or below it.
    // 200 halvings exhaust the precision of a double. If the gain never drops to the target, low
    // climbs to pi and the result is half the sample rate.
    double low = 0, high = kPi;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (magnitudeAt(coeff, mid) > target ? low : high) = mid;
    }
    return 0.5 * (low + high) * sampleRate / (2 * kPi);
}

std::vector<double> splitFrequencies(double sampleRate)
{
    std::vector<double> hz;
    for (double offset : kSplitOffsets)
        hz.push_back(splitFrequency(splitCoefficient(sampleRate, offset), sampleRate));
    return hz;
}

bool writeResponse(const PluginLibrary& library, const ResponseRequest& request, std::string& error)
{
    const std::string csvPath = csvPathFor(request.pngPath);
    // Both outputs are opened before the slow measurements, so an existing file or an unwritable
    // folder is reported at once. A return before commit leaves the destructors to discard the
    // temporary files. The empty input path skips the comparison with an input file, as there is
    // none.
    SafeOutput png(request.pngPath, "", request.force);
    if (!png.ok()) {
        error = png.error();
        return false;
    }
    SafeOutput csv(csvPath, "", request.force);
    if (!csv.ok()) {
        error = csv.error();
        return false;
    }
    auto probe = createInstance(library, error);
    if (!probe)
        return false;
    if (!offersDoublePrecision(*probe)) {
        error = "The effect in " + library.path() + " has no 64-bit processing, which the "
                "response measurement uses.";
        return false;
    }
    // The probe processes no audio: it answers the precision check and supplies parameter names
    // and values for the title, then is released before the workers create their own instances.
    applySettings(*probe, request.settings);
    const std::string title = plainText(settingsText(*probe));
    probe.reset();

    const double rate = request.sampleRate;
    const long window = std::lround(rate * kMeasureSeconds);
    std::vector<double> cosTable(window), sinTable(window);
    for (long n = 0; n < window; ++n) {
        cosTable[n] = std::cos(2 * kPi * n / window);
        // The minus sign makes each table pair the complex exponential e^(-i*2*pi*n/window), the
        // kernel of a Fourier transform.
        sinTable[n] = -std::sin(2 * kPi * n / window);
    }
    std::vector<Measurement> work;
    const std::vector<double> frequencies = testFrequencies();
    for (double level : kLevelsDbfs)
        for (double f : frequencies) {
            // Rounding to a bin puts the tone on a multiple of 2 Hz: 22.45 Hz becomes bin 11,
            // which is 22 Hz. Bins at or above half the sample rate are dropped, so a 32000 Hz run
            // has no 20 kHz point.
            const int bin = static_cast<int>(std::lround(f * kMeasureSeconds));
            if (2L * bin < window)
                work.push_back({level, bin, false});
        }
    // Entries before this index are gain measurements and those from it on are distortion; the
    // table and both plots rely on that split. At 48000 Hz it is 3 * 61 = 183, followed by three
    // distortion entries.
    const size_t distortionStart = work.size();
    for (double level : kLevelsDbfs)
        work.push_back({level, static_cast<int>(std::lround(kDistortionHz * kMeasureSeconds)), true});

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorMutex;
    auto worker = [&] {
        // The atomic increment hands each index to one thread, which writes only that entry, so
        // the list needs no lock as long as it is not resized meanwhile. After a failure the
        // threads finish their current entry and take no more.
        for (size_t i; !failed && (i = next++) < work.size();) {
            std::string message;
            bool measured = false;
            try {
                measured = measure(library, request.settings, rate, cosTable, sinTable, work[i], message);
            } catch (const std::exception& failure) {
                // An exception leaving a thread's function would end the whole process, so it is
                // turned into an ordinary failure.
                message = std::string("Cannot measure the response (") + failure.what() + ").";
            }
            if (!measured) {
                std::lock_guard<std::mutex> lock(errorMutex);
                // Only the first failure stores its message; later ones find the flag already set.
                if (!failed.exchange(true))
                    firstError = message;
            }
        }
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too: 4 jobs start 3 threads, and 1 job
    // starts none.
    for (int t = 1; t < request.jobs; ++t)
        threads.emplace_back(worker);
    worker();
    for (auto& thread : threads)
        thread.join();
    if (failed) {
        error = firstError;
        return false;
    }

    const std::vector<double> splits = splitFrequencies(rate);
    std::ostringstream table;
    table << "quantity,level_dbfs,frequency_hz,value\n";
    char line[128];
    for (size_t i = 0; i < work.size(); ++i) {
        const Measurement& m = work[i];
        // A gain row reads like "gain_db,-40,20.0,-0.012345". Split rows leave the level and value
        // columns empty but keep their commas, so every row has four columns.
        std::snprintf(line, sizeof line, "%s,%.0f,%.1f,%.6f\n", i < distortionStart ? "gain_db" : "thd_percent",
                      m.levelDbfs, m.bin / kMeasureSeconds, i < distortionStart ? m.gainDb : m.thdPercent);
        table << line;
    }
    for (double f : splits) {
        std::snprintf(line, sizeof line, "split_hz,,%.1f,\n", f);
        table << line;
    }

    // The plot reads its data inline, so the script is the only file gnuplot needs.
    double lowest = 0, highest = 0;
    // Starting from 0 keeps the 0 dB line in the picture. The axis then adds a margin: a range of
    // -4.2 to 1.3 dB is drawn from -8 to 5.
    for (size_t i = 0; i < distortionStart; ++i) {
        lowest = std::min(lowest, work[i].gainDb);
        highest = std::max(highest, work[i].gainDb);
    }
    std::ostringstream plot;
    // Uses pngcairo where gnuplot offers it and the plain png terminal otherwise. "set output"
    // without a name selects standard output, which runGnuplot has connected to the picture file.
    plot << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) "
            "{ set terminal pngcairo size 1280,720 font 'Sans,11' } "
            "else { set terminal png size 1280,720 }\n"
         << "set output\n"
         << "set multiplot\nset origin 0,0\nset size 0.72,1\n"
         << "set title \"Zalvo magnitude response at " << rate << " Hz\\n" << title << "\"\n"
         << "set logscale x\nset xrange [" << kLowestHz << ":" << kHighestHz << "]\n"
         << "set yrange [" << std::floor(lowest) - 3 << ":" << std::ceil(highest) + 3 << "]\n"
         << "set xtics ('20' 20, '50' 50, '100' 100, '200' 200, '500' 500, '1k' 1000, "
            "'2k' 2000, '5k' 5000, '10k' 10000, '20k' 20000)\n"
         << "set grid xtics ytics\nset xlabel 'Frequency (Hz)'\nset ylabel 'Gain (dB)'\n"
         << "set key bottom left box opaque\n";
    // Arrows and labels must be set before the plot command that shows them. x is in Hz and y a
    // fraction of the graph's height, so the line spans the panel whatever the gain range.
    for (double f : splits)
        plot << "set arrow from " << f << ", graph 0 to " << f
             << ", graph 1 nohead dashtype 2 lc rgb 'gray40'\n"
             << "set label '" << frequencyLabel(f) << "' at " << f
             << ", graph 0.96 offset 0.5,0 textcolor rgb 'gray30'\n";
    plot << "plot ";
    for (size_t l = 0; l < std::size(kLevelsDbfs); ++l)
        plot << (l ? ", " : "") << "'-' using 1:2 with lines linewidth 2 title '"
             << kLevelsDbfs[l] << " dBFS'";
    plot << "\n";
    // gnuplot reads one inline block for each '-' in the plot command, in order, up to a line
    // holding "e", so this loop must follow the order of the titles above. Comparing doubles with
    // == works because the levels were copied unchanged from the same array.
    for (double level : kLevelsDbfs) {
        for (size_t i = 0; i < distortionStart; ++i)
            if (work[i].levelDbfs == level)
                plot << work[i].bin / kMeasureSeconds << " " << work[i].gainDb << "\n";
        plot << "e\n";
    }
    // Settings carry over between the panels of a multiplot, so the split marks and the
    // logarithmic axis are removed before the second one, whose x values are negative.
    plot << "unset arrow\nunset label\nunset logscale x\nset origin 0.72,0\nset size 0.28,1\n"
         << "set title \"Harmonic distortion (2nd to 10th)\\nof a 1 kHz sine\"\n"
         << "set xrange [-48:2]\nset xtics (-40, -20, -6)\nset autoscale y\nset yrange [0:*]\n"
         << "set xlabel 'Input level (dBFS)'\nset ylabel 'THD (%)'\nset key off\n"
         << "set style fill solid 0.6\nset boxwidth 5\n"
         << "plot '-' using 1:2 with boxes lc rgb '#4060a0', "
            "'-' using 1:2:3 with labels offset 0,1 font ',10'\n";
    // The same points are sent twice, once for the boxes and once for the labels. The second pass
    // adds a quoted third column, such as "0.0512%" for 0.051234.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = distortionStart; i < work.size(); ++i) {
            plot << work[i].levelDbfs << " " << work[i].thdPercent;
            if (pass == 1) {
                std::snprintf(line, sizeof line, " \"%.3g%%\"", work[i].thdPercent);
                plot << line;
            }
            plot << "\n";
        }
        plot << "e\n";
    }
    plot << "unset multiplot\nset output\n";
    if (!runGnuplot(plot.str(), png.descriptor(), error))
        return false;

    // A write that stores only part of the table counts as a failure. Neither file is in place yet
    // at this point, so returning here leaves both destinations as they were.
    const std::string tableText = table.str();
    if (write(csv.descriptor(), tableText.data(), tableText.size()) != static_cast<ssize_t>(tableText.size())) {
        error = "Cannot write " + csvPath + "; check the free space.";
        return false;
    }
    if (!png.commit()) {
        error = png.error();
        return false;
    }
    if (!csv.commit()) {
        error = csv.error();
        return false;
    }
    return true;
}
