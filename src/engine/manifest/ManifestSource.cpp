/*
 * Tries the update service's addresses in order until one gives a manifest that passes the checks.
 * For each one the body is downloaded into run.manifestBuffer and parsed, and with keys set its
 * signature is checked on the raw bytes before parsing and its serial after. An address that fails
 * to deliver or is refused is set aside with its reason, whereas a parser failure ends the search
 * at once. With more than one address to ask, the closing message lists the collected reasons.
 */
#include "engine/manifest/ManifestSource.h"

#include <optional>
#include <vector>

#include "engine/display/PlayerAdvice.h"
#include "engine/display/RunDisplay.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferState.h"
#include "engine/manifest/ManifestTrust.h"

namespace valdmoor {

namespace {

const QString kUnavailableCaption = QStringLiteral("Unable to download...");

// files.xml from address into run.manifestBuffer, showing its progress; the refusal when the
// request failed.
std::optional<ManifestRefusal> FetchFrom(TransferState& run, const QString& address) {
    RunDisplay& display = run.display;
    // An address asked earlier may have left its body here, which must not be judged as this
    // one's.
    run.manifestBuffer.clear();
    SetUpRequest(run.sharedHandle.get(), run, RequestKind::Manifest,
                 (address + QStringLiteral("files.xml")).toLocal8Bit());
    display.SetLabelsVisible(Label::Speed, true);
    display.fields.speedText = QString();
    display.ApplyFields();
    run.progress.StartClock();
    const CURLcode code = run.Perform(run.sharedHandle.get());
    if (code == CURLE_OK) return std::nullopt;
    const QString advice =
        RequestAdvice(code, run.reply.Status(), QStringLiteral("the update list"));
    QString text = run.FailedRequestText(code);
    if (!advice.isEmpty()) text += QLatin1Char('\n') + advice;
    return ManifestRefusal{run.FailureReason(code), text + QLatin1Char('\n') + FullCheckAdvice(),
                           kUnavailableCaption};
}

void EndListTransfer(RunDisplay& display) {
    display.fields.statusText = QString();  // the status id stays
    display.fields.speedText = QString();
    display.SetLabelsVisible(Label::Both, false);
    display.ApplyFields();
}

StageResult Refused(RunDisplay& display, const QString& text, const QString& caption) {
    display.SetStatus(kTextCouldNotUpdate);
    display.Message(text, caption, MessageIcon::Error);
    display.ApplyFields();
    return StageResult::Failed;
}

}  // namespace

StageResult TakeManifest(TransferState& run, EntrySet& entries, File& self) {
    const bool signedOnly = !run.settings.manifestKeys.empty();
    // Without keys only index 0 is asked; with keys and three addresses in the set, indexes 0 to 2
    // are.
    const std::size_t asked = signedOnly ? run.mirrors.Count() : 1;
    std::optional<ManifestRefusal> last;
    for (std::size_t at = 0; at < asked; ++at) {
        if (!run.mirrors.Serving(at)) continue;
        const QString& address = run.mirrors.Address(at);
        last = FetchFrom(run, address);
        if (!last) EndListTransfer(run.display);
        // Runs before the parser and fills last on a refusal, so with keys set an unsigned or
        // altered body is never parsed.
        if (!last && signedOnly) last = CheckManifestSignature(run, address);
        if (!last) {
            ManifestHeader header;
            const StageResult parsed = ParseManifest(run.manifestBuffer, entries, self,
                                                     run.display.Sink(), &header, &run.workers);
            run.manifestBuffer = QByteArray();  // a long list's body weighs as much as its entries
            // A failed parse has already shown its own message, so no further address is asked and
            // no second message appears.
            if (parsed != StageResult::Done) return parsed;
            run.storeDictionary = header.storeDictionary;
            if (signedOnly) last = CheckManifestSerial(run, header);
            if (!last) return StageResult::Done;
            // The serial is known only after parsing, so when it is refused the entries and self
            // of that list are already filled in and must not outlive it.
            entries.clear();
            self = File();
        }
        run.mirrors.SetAside(at, last->why);
    }
    if (asked == 1) return Refused(run.display, last->text, last->caption);
    return Refused(run.display,
                   QStringLiteral("No address of the update service gave an update list this "
                                  "launcher takes:\n") +
                       run.mirrors.Failures() + QLatin1Char('\n') + FullCheckAdvice(),
                   kUnavailableCaption);
}

}  // namespace valdmoor
