// CTavroZip, the archive facade: the one road from the programs to the archive engine. Each
// operation answers true or false, never raises an engine failure and keeps the text of the
// last failure; the engine's overall progress goes to the main window as message 1127.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/ZipEngine.h"
#include "classlib/Classes.h"

// Posted to the application's main window with the progress in whole percent (0..100) in
// both wParam and lParam.
constexpr unsigned MSG_PROGRESS = 1127;

class CTavroZip : public TObject {
public:
  CTavroZip();
  ~CTavroZip() override;
  CTavroZip(const CTavroZip&) = delete;
  CTavroZip& operator=(const CTavroZip&) = delete;

  // Opens the archive (8-bit full name). A name that holds no file opens a new archive whose
  // file the first add makes, or Close (the empty archive); reading it fails, naming the file,
  // and closes it unmade. False, with the failure, for a folder that does not exist.
  bool Open(const AnsiString& path);
  // Commits what is pending and closes; always true.
  bool Close();
  // When this facade's Open created the archive and it holds no file entry (nothing was added,
  // the adding was rolled back, or it found folders alone), closes it and removes it with every
  // volume written, so that no empty archive or unusable set of volumes is left under its name;
  // answers whether it did. Any other archive stays open. A full drive that the last error
  // names is then told with the room free once those files are gone.
  bool RemoveIfNewAndEmpty();
  // Adds every file and folder under baseDir that the mask (and the masks of earlier calls)
  // selects, with relative names, in one transaction. False, naming the files missing and
  // those not updated (the archive keeps their earlier copies), when files were left out after
  // their failure question (the archive holds the others). An add that would archive no file
  // (folders alone, or nothing, also when every file was left out) changes nothing and answers
  // false.
  bool AddFiles(const WideString& baseDir, const WideString& mask);
  // Whether the last add answered false because it found no file to archive (folders do not
  // count) and left none out: the archive is as it was.
  bool FoundNoFile() const;
  // Adds the whole stream as one entry of that name, committed at once.
  bool AddStream(const WideString& name, TMemoryStream* stream);
  // Extracts every entry the mask selects into baseDir. False, naming the entries not
  // extracted, when entries were left out after their failure question (an existing file stays
  // as it was then), when the archive's directory had to be rebuilt (what it holds is
  // extracted all the same), and, extracting nothing, for an archive that holds no file entry.
  bool ExtractFiles(const WideString& baseDir, const WideString& mask);
  // Writes the decoded bytes of the named entry (case ignored) into the stream; false also
  // for an archive whose directory had to be rebuilt.
  bool ExtractEntry(const WideString& name, TMemoryStream* stream);
  // ExtractEntry that answers for the entry alone: true when it decodes whole and passes its
  // checks, also from a damaged archive (which ExtractFiles then reports).
  bool ReadEntry(const WideString& name, TMemoryStream* stream);
  // One file entry of the open archive as ExtractFiles would write it.
  struct TFileEntry {
    WideString Name;   // as stored ("/" separators)
    WideString Target; // the path it is written to, relative to the target folder ("\" separators)
    bool Encrypted = false;
  };
  // The open archive's file entries (folders left out) in the directory's order; none when no
  // archive is open. An entry whose name leaves nothing to write under is left out: extraction
  // names it after the archive. A new archive of a name that holds no file is read as ExtractFiles
  // reads it: closed unmade, LastError naming the file.
  std::vector<TFileEntry> FileEntries();
  AnsiString LastError();
  // Splits the next archive opened into volumes of bytes (at least 65,536). Call it while no
  // archive is open: on an open archive the engine's exception leaves the facade.
  void SetVolumeSize(int32_t bytes);

  // The engine's OnOverallProgress handler.
  void ReportProgress(TObject* sender, double progress, TZEProcessOperation operation, TZEProgressPhase phase,
                      bool& cancel);

  // The failure text of an archive whose directory was rebuilt from its local headers.
  static AnsiString DamagedArchiveText(int32_t recoveredEntries);

  // Where ReportProgress posts its percent; by default to the application's main window.
  // Tests replace it to watch the messages.
  static std::function<void(unsigned msg, int percent)> PostProgress;

  TZipEngine* Archiver = nullptr;
  AnsiString ErrorText;
  double Progress = 0.0;

private:
  bool CheckOpenArchive();
  // An extraction's answer: done, unless the open archive is damaged (its directory was rebuilt,
  // or the extraction found entries that do not stand where it says); then false, with the
  // damage text (behind the failure text when the extraction failed as well).
  bool ReportDamagedArchive(bool done);
  enum class TWork : uint8_t { Adding, Extracting };
  // Runs an engine call under the facade's guard; false with failureText and the
  // exception's text when it raises, or with a text of what happened when the engine ended
  // the operation early without raising or left entries or files out after their failure
  // question.
  bool Guarded(const char* failureText, TWork work, const std::function<void()>& call);
  // How many entries were not extracted, or files are missing from the archive or were not
  // updated in it, with the first few names.
  AnsiString LeftOutText(TWork work) const;
};
