/*
 * Decides whether a downloaded manifest may be used, in two steps with the parser between them.
 * The signature step fetches files.xml.sig through the same handle and buffer as the manifest,
 * then verifies the manifest's raw bytes against the configured keys. The serial step compares the
 * parsed header's serial with the stored one and, outside a dry run, raises the stored value when
 * the new one is greater. Both return an empty optional for acceptance and a ManifestRefusal
 * otherwise, while trouble with the serial file is thrown, which ends the search instead of moving
 * on to another address.
 */
#include "engine/manifest/ManifestTrust.h"

#include <algorithm>
#include <span>

#include "core/Exception.h"
#include "engine/fetch/Requests.h"
#include "engine/fetch/TransferState.h"
#include "engine/manifest/SerialFile.h"

namespace valdmoor {

namespace {

const QString kRefusedCaption = QStringLiteral("Update list refused");

// A view without a copy: the QByteArray must outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

ManifestRefusal Refusal(const QString& why, const QString& text) {
    return {why, text, kRefusedCaption};
}

// The signature's body into *signature: CURLE_OK, or how the request failed. A 404 or 410 means
// the service serves none (*missing).
CURLcode FetchSignature(TransferState& run, const QString& address, QByteArray* signature,
                        bool* missing) {
    CURL* handle = run.sharedHandle.get();
    // The signature's reply lands in run.manifestBuffer as well, so the manifest is held aside
    // here and put back after the request, whether that succeeded or not.
    const QByteArray manifest = std::move(run.manifestBuffer);
    run.manifestBuffer.clear();
    SetUpRequest(handle, run, RequestKind::Signature,
                 (address + QStringLiteral("files.xml.sig")).toLocal8Bit());
    run.progress.StartClock();
    const CURLcode rc = run.Perform(handle);
    *signature = std::move(run.manifestBuffer);
    run.manifestBuffer = manifest;
    run.display.fields.speedText = QString();
    run.display.ApplyFields();
    *missing =
        rc == CURLE_HTTP_RETURNED_ERROR && (run.reply.Status() == 404 || run.reply.Status() == 410);
    return rc;
}

}  // namespace

// Tries the keys until one verifies, so a client can hold several keys at once. With no keys the
// result is Invalid, since any_of over an empty range is false. A signature that was served but is
// empty is still judged as one, not reported as Missing.
SignatureVerdict JudgeSignature(const QByteArray& manifest,
                                const std::optional<QByteArray>& signature,
                                const std::vector<Ed25519PublicKey>& keys) {
    if (!signature) return SignatureVerdict::Missing;
    const bool valid = std::any_of(keys.begin(), keys.end(), [&](const Ed25519PublicKey& key) {
        return VerifyEd25519(key, Bytes(manifest), Bytes(*signature));
    });
    return valid ? SignatureVerdict::Valid : SignatureVerdict::Invalid;
}

std::optional<ManifestRefusal> CheckManifestSignature(TransferState& run, const QString& address) {
    QByteArray body;
    bool missing = false;
    const CURLcode rc = FetchSignature(run, address, &body, &missing);
    // A 404 gets past this test with missing set and ends as the verdict Missing, whereas a 500 or
    // a broken connection is refused here, as it does not tell whether a signature exists.
    if (rc != CURLE_OK && !missing)
        return ManifestRefusal{
            QStringLiteral("its signature could not be fetched: ") + run.FailureReason(rc),
            run.FailedRequestText(rc), QStringLiteral("Unable to download...")};
    std::optional<QByteArray> signature;
    if (!missing) signature = body;
    // FetchSignature has put the manifest back by now, so the buffer judged here is the list and
    // not the signature.
    switch (JudgeSignature(run.manifestBuffer, signature, run.settings.manifestKeys)) {
        case SignatureVerdict::Valid:
            return std::nullopt;
        case SignatureVerdict::Missing:
            return Refusal(QStringLiteral("its update list is not signed"),
                           QStringLiteral("The update list is not signed (the service has no "
                                          "files.xml.sig), and this launcher takes only signed "
                                          "lists."));
        case SignatureVerdict::Invalid:
            break;
    }
    return Refusal(QStringLiteral("its update list's signature does not match this launcher's key"),
                   QStringLiteral("The update list's signature does not match this launcher's "
                                  "key: the list was changed on its way, or signed with another "
                                  "key."));
}

std::optional<ManifestRefusal> CheckManifestSerial(TransferState& run,
                                                   const ManifestHeader& header) {
    // Only an empty optional is refused here; a serial of 0 is present and goes on to the
    // comparison.
    if (!header.serial)
        return Refusal(QStringLiteral("its signed update list carries no publish serial"),
                       QStringLiteral("The signed update list carries no publish serial."));
    const QString path = SerialFilePath(run.settings.appDir, run.settings.runCustom);
    Result<std::uint64_t> read = ReadSerialFile(path);
    if (read.Failed()) throw Exception(read.Failure());
    const std::uint64_t accepted = read.Take();
    // With 41 accepted before, 40 is refused, 41 is taken again without a write, and 42 is taken
    // and recorded. Where no serial was stored, accepted is 0 and every serial passes.
    if (*header.serial < accepted)
        return Refusal(QStringLiteral("its update list is older than one this client has "
                                      "already taken (publish %1, taken before: %2)")
                           .arg(*header.serial)
                           .arg(accepted),
                       QStringLiteral("The update list is older than one this client has "
                                      "already taken (publish %1, taken before: %2): an old "
                                      "list was served again.")
                           .arg(*header.serial)
                           .arg(accepted));
    // A dry run writes nothing: the serial is recorded by the run that takes the list.
    if (*header.serial > accepted && !run.settings.dryRun)
        if (const Error unwritten = WriteSerialFile(path, *header.serial))
            throw Exception(unwritten);
    return std::nullopt;
}

}  // namespace valdmoor
