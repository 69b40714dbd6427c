/*
 * Signs server answers, caches content-file digests, and creates signing key pairs.
 * AnswerSigner::Load reads a size-capped PEM file into an Ed25519 signer and derives its key id
 * with KeyIdOf; HeaderValue then signs the time and body hash and formats the header.
 * ContentHashes keeps one digest per path under its mutex, and Of hashes outside the lock. A
 * generation counter bumped by Clear keeps a digest taken across a Clear from being stored. Of can
 * record HashedFile snapshots, which the static Unchanged later re-checks against the disk without
 * the lock. RunKeygen stages the private key in a unique file, moves it into place, and then
 * writes the public key.
 */
#include "tools/tavserver/answer_signing.h"

#include <chrono>
#include <ostream>
#include <system_error>

#include "tav/platform/files.h"
#include "tav/platform/text.h"

namespace MRTTAV::tavserver {
namespace {

// The most bytes ReadRegularFile is asked to read: 64 KiB for a key file, 1 GiB for a content
// file.
constexpr size_t kMostKeyBytes = 64 * 1024;
constexpr size_t kMostContentBytes = 1024ull * 1024 * 1024;

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

}  // namespace

// Hexadecimal of the first 8 digest bytes, so the id is 16 characters long.
std::string KeyIdOf(std::string_view public_key) {
  return platform::HexEncode(platform::Sha256(public_key).substr(0, 8));
}

// `error` is written through on each failure path, so it must point somewhere whenever loading can
// fail.
std::optional<AnswerSigner> AnswerSigner::Load(const std::filesystem::path& file,
                                               std::string* error) {
  std::string pem;
  platform::Status read =
      platform::ReadRegularFile(platform::Utf8ToWide(file.string()), kMostKeyBytes, &pem);
  if (!read.ok()) {
    *error = "cannot read the signing key: " + read.message();
    return std::nullopt;
  }
  platform::StatusOr<platform::Ed25519Signer> signer = platform::Ed25519Signer::FromPem(pem);
  if (!signer.ok()) {
    *error = "the signing key " + file.string() + " cannot be used: " + signer.status().message() +
             " (make one with: tavserver keygen DIR)";
    return std::nullopt;
  }
  std::string key_id = KeyIdOf(signer->public_key());
  return AnswerSigner(std::move(*signer), std::move(key_id));
}

// The signed text ends with the hexadecimal SHA-256 of the body, not the body itself, so the
// signed text stays short whatever the body's size.
std::string AnswerSigner::HeaderValue(std::string_view body, int64_t time) const {
  const std::string text = "TAV-Signature-1\n" + std::to_string(time) + "\n" +
                           platform::HexEncode(platform::Sha256(body));
  platform::StatusOr<std::string> signature = signer_.Sign(text);
  // A key that signed once signs again; an answer without a signature is refused
  // by a client that asks for one, which is the safe side.
  if (!signature.ok()) return std::string();
  // With time 12 the value reads "key=<id>; time=12; sig=<base64>".
  return "key=" + key_id_ + "; time=" + std::to_string(time) +
         "; sig=" + platform::Base64Encode(*signature);
}

std::string AnswerSigner::HeaderValue(std::string_view body) const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole seconds since the clock's epoch, with the fraction truncated.
  return HeaderValue(body, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

namespace {

// A file whose time is this close to when it was read may change again without its
// time showing it (file times are coarse).
constexpr std::chrono::seconds kQuiet{2};

// Strictly more than kQuiet before the read counts. With a change at t, a read at t+3s is quiet,
// while one at exactly t+2s is not.
bool Quiet(std::filesystem::file_time_type modified, std::filesystem::file_time_type read_at) {
  return modified + kQuiet < read_at;
}

}  // namespace

std::wstring ContentHashes::Of(const std::filesystem::path& file,
                               std::vector<HashedFile>* hashed) {
  // hashed_at is taken before the file is looked at or read, so it is never later than the read.
  // Quiet therefore errs towards reading again.
  HashedFile seen{file, false, 0, {}, std::filesystem::file_time_type::clock::now()};
  // Each return goes through note, so a caller that passes `hashed` gets one entry per call.
  // Failures are recorded too, with exists false.
  auto note = [&](std::wstring digest) {
    if (hashed) hashed->push_back(seen);
    return digest;
  };
  std::error_code code;
  const uintmax_t size = std::filesystem::file_size(file, code);
  // A file that cannot be stat'ed gives an empty digest; no cache entry is touched.
  if (code) return note(std::wstring());
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, code);
  if (code) return note(std::wstring());
  uint64_t generation;
  {
    platform::MutexLock hold(mutex_);
    auto found = entries_.find(file);
    // A cached digest is reused only if size and time still match and the file had been quiet when
    // that digest was taken.
    if (found != entries_.end() && found->second.size == size &&
        found->second.modified == modified && Quiet(modified, found->second.hashed_at)) {
      seen.exists = true;
      seen.size = size;
      seen.modified = modified;
      seen.hashed_at = found->second.hashed_at;
      return note(found->second.digest);
    }
    // The generation is remembered before the lock is released, so the read below, of up to 1 GiB,
    // does not block other callers.
    generation = generation_;
  }
  std::string bytes;
  if (!platform::ReadRegularFile(platform::Utf8ToWide(file.string()), kMostContentBytes, &bytes)
           .ok()) {
    return note(std::wstring());
  }
  // The size of what was read, not of what was looked at: a file that changed in
  // between is read again next time.
  Entry entry{bytes.size(), modified, seen.hashed_at,
              platform::Utf8ToWide(platform::HexEncode(platform::Sha256(bytes)))};
  seen.exists = true;
  seen.size = entry.size;
  seen.modified = modified;
  platform::MutexLock hold(mutex_);
  // If Clear ran during the read, the digest is returned to this caller but not cached.
  if (generation == generation_) entries_[file] = entry;
  return note(entry.digest);
}

void ContentHashes::Clear() {
  platform::MutexLock hold(mutex_);
  entries_.clear();
  // Bumped so that any Of still reading from before this call will not store its result.
  ++generation_;
}

// Static and lockless: it looks only at the disk and the snapshots. An empty list gives true. A
// file missing then and now passes; a file that appeared or vanished fails.
bool ContentHashes::Unchanged(const std::vector<HashedFile>& hashed) {
  for (const HashedFile& file : hashed) {
    std::error_code code;
    const uintmax_t size = std::filesystem::file_size(file.path, code);
    const bool exists = !code;
    const std::filesystem::file_time_type modified =
        exists ? std::filesystem::last_write_time(file.path, code) : file.modified;
    if (exists != file.exists) return false;
    if (!exists) continue;
    // `code` here catches a failed last_write_time after a good file_size.
    if (code || size != file.size || modified != file.modified ||
        !Quiet(modified, file.hashed_at)) {
      return false;
    }
  }
  return true;
}

// Exactly one argument is taken: a help flag prints the usage to `out` and returns 0; anything
// else but a single non-empty folder name fails.
int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && IsHelp(args[0])) {
    out << kKeygenUsage;
    return 0;
  }
  if (args.size() != 1 || args[0].empty()) {
    err << "tavserver keygen: name the folder for the key pair\n" << kKeygenUsage;
    return 1;
  }
  const std::filesystem::path folder = args[0];
  const std::wstring private_path = platform::Utf8ToWide((folder / kPrivateKeyFile).string());
  const std::wstring public_path = platform::Utf8ToWide((folder / kPublicKeyFile).string());
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    err << "tavserver keygen: cannot make the folder " << folder.string() << ": " << code.message()
        << "\n";
    return 1;
  }
  // Either file alone is enough to refuse, so a half-written pair is not completed or overwritten.
  if (std::filesystem::exists(folder / kPrivateKeyFile, code) ||
      std::filesystem::exists(folder / kPublicKeyFile, code)) {
    err << "tavserver keygen: " << folder.string()
        << " holds a key pair already; it is never replaced (name another folder, or remove it "
           "once no product trusts it)\n";
    return 1;
  }
  platform::StatusOr<platform::Ed25519KeyPair> pair = platform::GenerateEd25519KeyPair();
  if (!pair.ok()) {
    err << "tavserver keygen: " << pair.status().message() << "\n";
    return 1;
  }
  // The private key is written into a file that is its owner's alone from its
  // first moment, then given its name: nobody can open it readable in between.
  const std::wstring staged =
      platform::CreateUniqueFile(platform::Utf8ToWide(folder.string()), L".signing-", L".tmp");
  // An empty name from CreateUniqueFile is treated as the failure to make the staged file.
  platform::Status written = staged.empty()
                                 ? platform::Status::IoError("cannot make a file in " + folder.string())
                                 : platform::WriteFileAtomically(staged, pair->private_key_pem);
  // The public key is written only once the private key has its final name.
  if (written.ok()) written = platform::MoveEntry(staged, private_path);
  const std::string public_text = platform::Base64Encode(pair->public_key);
  if (written.ok()) written = platform::WriteFileAtomically(public_path, public_text + "\n");
  if (!written.ok()) {
    // The staged file is removed on any failure; after a successful move its name no longer
    // exists.
    if (!staged.empty()) platform::DeleteFile(staged);
    err << "tavserver keygen: cannot write the key pair: " << written.message() << "\n";
    return 1;
  }
  out << "key id " << KeyIdOf(pair->public_key) << "\n"
      << "public key " << public_text << "\n"
      << "private key " << (folder / kPrivateKeyFile).string() << " (keep it secret)\n";
  return 0;
}

}  // namespace MRTTAV::tavserver
