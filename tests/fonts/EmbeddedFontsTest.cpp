// The probe programs registering fonts as the launcher does, on the machine's own fonts and on a
// private fontconfig that knows no font at all, as on a machine without Arabic fonts.

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

#include "QStringPrinter.h"

namespace valdmoor {
namespace {

// What one probe process reported. Each line of its standard output is split at the tabs, and the
// first field tells the kind of line.
struct ProbeRun {
    int exitCode = -1;  // -1 when the probe did not end normally
    QList<QStringList> lines;
    QByteArray err;

    // Gives the lines of one kind without that first field: "face", "Inter", "Medium" comes back
    // for "face" as "Inter", "Medium". The result is empty if the probe printed none.
    QList<QStringList> Lines(const QString& kind) const {
        QList<QStringList> found;
        for (const QStringList& line : lines)
            if (line.value(0) == kind) found.append(line.mid(1));
        return found;
    }
};

// Each check gets a process of its own: registered fonts belong to the whole process, the
// environment has to be set before it starts, and a failure ends it with code 1.
ProbeRun RunProbe(const QString& program, const QStringList& args,
                  const QProcessEnvironment& environment) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(program, args);
    ProbeRun run;
    // Also false when the program could not be started. The second wait lets a killed process end
    // before QProcess is destroyed; the result then keeps -1 and has no lines.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    // The exit code means something only after a normal exit, so a crash leaves -1.
    if (probe.exitStatus() == QProcess::NormalExit) run.exitCode = probe.exitCode();
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n'))
        if (!line.isEmpty()) run.lines.append(line.split(u'\t'));
    run.err = probe.readAllStandardError();
    return run;
}

// The counts leave out spaces: the second text has words of 4, 7 and 5 letters, 16 in all, and two
// of them stand alone, which leaves 14.
struct ArabicText {
    const char* text;
    qsizetype letters;     // each needs a glyph of the Arabic face
    qsizetype contextual;  // letters whose form joins a neighbour
};

// In "جميع الملفات محدثة" the alef that opens the second word and the teh that ends it stand
// alone; every other letter joins.
const ArabicText kArabicTexts[] = {
    {"تحميل", 5, 5},
    {"جميع الملفات محدثة", 16, 14},
};

const QString kArabicFace = QStringLiteral("Noto Sans Arabic");

class EmbeddedFontsTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;

    QProcessEnvironment SystemFonts() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the probe run without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    // A fontconfig configuration that lists no font folder: only registered fonts exist.
    QProcessEnvironment NoFonts() const {
        const QString config = dir.filePath("fonts.conf");
        QFile file(config);
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<fontconfig><cachedir>" +
            dir.filePath("cache").toUtf8() + "</cachedir></fontconfig>\n");
        QProcessEnvironment environment = SystemFonts();
        // Makes fontconfig read this file in place of the system's configuration.
        environment.insert("FONTCONFIG_FILE", config);
        return environment;
    }

    struct Machine {
        const char* name;
        QProcessEnvironment environment;
        bool bare;  // no font but the registered ones
    };

    std::vector<Machine> Machines() const {
        return {{"system fonts", SystemFonts(), false}, {"no fonts", NoFonts(), true}};
    }

    // Runs the probe with setup, then checks the face and each Arabic text in it.
    void ExpectInterMediumWithEmbeddedArabic(const QStringList& setup) const {
        // Two machines and two texts make four probe runs for each call.
        for (const Machine& machine : Machines()) {
            for (const ArabicText& arabic : kArabicTexts) {
                SCOPED_TRACE(std::string(machine.name) + ", " + arabic.text);
                const ProbeRun run = RunProbe(
                    FONT_PROBE, setup + QStringList{"--measure", QString::fromUtf8(arabic.text)},
                    machine.environment);
                ASSERT_EQ(run.exitCode, 0) << run.err.constData();
                ExpectInterMedium(run);
                // With system fonts the family list depends on the machine, so the exact
                // comparison is made only without them.
                if (machine.bare) {
                    // Only the registered files, beside the generic names Qt always defines.
                    EXPECT_EQ(run.Lines("families"),
                              QList<QStringList>({{"Inter", "Inter Medium", "Monospace",
                                                   kArabicFace, "Sans Serif", "Serif"}}));
                }
                ExpectShapedArabic(run, arabic);
            }
        }
    }

    static void ExpectInterMedium(const ProbeRun& run) {
        ASSERT_EQ(run.Lines("face").size(), 1);
        const QStringList face = run.Lines("face").first();  // family, style, weight, OS/2 weight
        // The weight may be part of the family name or not, so both forms are accepted; the style
        // and the two weights below settle which face it is.
        EXPECT_TRUE(face.value(0) == "Inter Medium" || face.value(0) == "Inter")
            << qPrintable(face.value(0));
        EXPECT_EQ(face.value(1), "Medium");
        EXPECT_EQ(face.value(2), QString::number(QFont::Medium));
        EXPECT_EQ(face.value(3), "500");
    }

    static void ExpectShapedArabic(const ProbeRun& run, const ArabicText& arabic) {
        qsizetype arabicGlyphs = 0, contextual = 0;
        for (const QStringList& glyphRun : run.Lines("run")) {
            // family, right-to-left, glyphs, missing glyphs, contextual glyphs
            EXPECT_EQ(glyphRun.value(1), "1") << "left-to-right run in " << qPrintable(glyphRun[0]);
            EXPECT_EQ(glyphRun.value(3), "0") << "missing glyphs in " << qPrintable(glyphRun[0]);
            // Runs in another face still have to be right-to-left and without missing glyphs, but
            // they do not count towards the letters.
            if (glyphRun.value(0) != kArabicFace) continue;
            arabicGlyphs += glyphRun.value(2).toInt();
            contextual += glyphRun.value(4).toInt();
        }
        // Equality shows both that no letter fell to another font and that each got one glyph. The
        // contextual count shows that the letters were joined, not just drawn side by side.
        EXPECT_EQ(arabicGlyphs, arabic.letters);
        EXPECT_EQ(contextual, arabic.contextual);
    }
};

TEST_F(EmbeddedFontsTest, LoadFontResourceGivesInterMediumAndTheEmbeddedArabicFace) {
    ExpectInterMediumWithEmbeddedArabic({"--load", "Inter"});
}

TEST_F(EmbeddedFontsTest, RegisterLanguageFontsGivesInterMediumAndTheEmbeddedArabicFace) {
    ExpectInterMediumWithEmbeddedArabic({"--register"});
}

TEST_F(EmbeddedFontsTest, RegisteringTwiceIsHarmless) {
    for (const QStringList& twice : {QStringList{"--load", "Inter", "--load", "Inter"},
                                     QStringList{"--register", "--register"}}) {
        SCOPED_TRACE(qPrintable(twice.join(' ')));
        ExpectInterMediumWithEmbeddedArabic(twice);
        const ProbeRun run = RunProbe(FONT_PROBE, twice + QStringList{"--measure", "x"}, NoFonts());
        // After two registrations the fallback is listed once, not twice. The name is in lower
        // case, as QFont keeps its substitutes.
        EXPECT_EQ(run.Lines("substitutes"), QList<QStringList>({{kArabicFace.toLower()}}));
    }
}

// Without the embedded fallback a machine with no Arabic font cannot show the texts at all.
TEST_F(EmbeddedFontsTest, FaceWithoutFallbackLacksArabicWhereNoFontHasIt) {
    const ProbeRun run = RunProbe(
        FONT_PROBE, {"--load", "FaceOnly", "--measure", QString::fromUtf8(kArabicTexts[0].text)},
        NoFonts());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The face itself loads correctly, so the glyphs missing below come from the absent fallback
    // alone.
    ExpectInterMedium(run);
    qsizetype missing = 0;
    for (const QStringList& glyphRun : run.Lines("run")) missing += glyphRun.value(3).toInt();
    // All five letters of the first text lack a glyph.
    EXPECT_EQ(missing, kArabicTexts[0].letters);
}

TEST_F(EmbeddedFontsTest, EachFailureShowsItsBoxAndEndsWithCodeOne) {
    struct Case {
        const char* name;
        const char* program;
        QStringList args;
        const char* caption;
    };
    // The caption names the step that failed: finding the entry, loading its data, or adding the
    // font. A rejected fallback ends the same way as a rejected main face.
    const Case cases[] = {
        {"no such entry", FONT_PROBE_BARE, {"--load", "Inter"}, "FindResource"},
        {"no such entry from the string table", FONT_PROBE_BARE, {"--register"}, "FindResource"},
        {"other name", FONT_PROBE, {"--load", "Arial"}, "FindResource"},
        {"empty name", FONT_PROBE, {"--load", ""}, "FindResource"},
        {"entry cut off the file",
         FONT_PROBE,
         {"--load-truncated", dir.filePath("cut"), "Inter"},
         "LoadResource"},
        {"face rejected", FONT_PROBE, {"--load", "Garbage"}, "AddFontMemResourceEx"},
        {"fallback rejected", FONT_PROBE, {"--load", "BadFallback"}, "AddFontMemResourceEx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeRun run = RunProbe(c.program, c.args, SystemFonts());
        EXPECT_EQ(run.exitCode, 1) << run.err.constData();
        EXPECT_EQ(run.Lines("box"), QList<QStringList>({{"Failure", c.caption}}));
        // The process has to end before it reports success, so neither line may appear.
        EXPECT_TRUE(run.Lines("loaded").isEmpty() && run.Lines("registered").isEmpty());
    }
}

TEST_F(EmbeddedFontsTest, DefaultFailureBoxIsAnOwnerlessErrorBox) {
    const ProbeRun run =
        RunProbe(FONT_PROBE_BARE, {"--real-box", "--load", "Inter"}, SystemFonts());
    EXPECT_EQ(run.exitCode, 1) << run.err.constData();
    // This probe option reports the box that was really shown, with its icon and owner, where the
    // other failure tests read a "box" line.
    EXPECT_EQ(run.Lines("shown"),
              QList<QStringList>({{"Failure", "FindResource", "critical", "no-owner"}}));
    EXPECT_TRUE(run.Lines("loaded").isEmpty());
}

}  // namespace
}  // namespace valdmoor
