#include "db/SqliteFileGuard.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <new>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>

#include "db/LibSqlite.h"

namespace ondrevel {
namespace {

thread_local QString t_problem;

sqlite3_vfs* g_system = nullptr;  // the VFS the guard lies over

// One file the engine opened, and the real file of the system's VFS after it.
struct GuardedFile {
  sqlite3_file base;
  const char* name;            // as given to xOpen; valid until xClose
  int shmFd;                   // our own look at "<name>-shm", opened when first mapped
  int walFd;                   // and at "<name>-wal", opened when first written
  const volatile void* index;  // the first region of the shared memory: the log's index header
  sqlite3_int64 mapped;        // bytes of the shared memory mapped so far
  // The mapping failed under the engine's hands (see onBusError): from now on
  // this connection's shared memory is its own and nothing more may be done.
  std::atomic<bool> mappingFailed;
};

// ---- a fault on the mapping --------------------------------------------------------------
//
// The engine reads the index header from the mapping before it takes any lock, so
// a shared memory file cut shorter under an open connection faults (SIGBUS) before
// the guard is asked anything. The handler puts a page of the process's own memory
// where the faulting page was (a copy of it where it can still be read, zeros past
// the file's end), marks the connection, and lets the engine go on: what it reads
// there is no index it can trust, so it asks for the locks to rebuild it, and the
// guard refuses them with the reason. The page never reaches another process.

struct MappedRegion {
  std::atomic<char*> start{nullptr};
  std::atomic<GuardedFile*> file{nullptr};
  std::atomic<sqlite3_int64> fileOffset{0};
  std::atomic<int> length{0};
};
constexpr int kMaxRegions = 256;
MappedRegion g_regions[kMaxRegions];
struct sigaction g_previousBusAction {};

void rememberRegion(GuardedFile* file, char* start, int length, sqlite3_int64 fileOffset) {
  for (MappedRegion& region : g_regions) {
    if (region.start.load() == start) return;
  }
  for (MappedRegion& region : g_regions) {
    GuardedFile* none = nullptr;
    if (!region.file.compare_exchange_strong(none, file)) continue;
    region.fileOffset = fileOffset;
    region.length = length;
    region.start = start;
    return;
  }
}

void forgetRegions(GuardedFile* file) {
  for (MappedRegion& region : g_regions) {
    if (region.file.load() != file) continue;
    region.start = nullptr;
    region.length = 0;
    region.file = nullptr;
  }
}

// Async-signal-safe throughout: system calls and plain memory only.
void onBusError(int signal, siginfo_t* info, void* context) {
  char* address = static_cast<char*>(info->si_addr);
  for (MappedRegion& region : g_regions) {
    char* start = region.start.load();
    GuardedFile* file = region.file.load();
    const int length = region.length.load();
    if (!start || !file || address < start || address >= start + length) continue;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    char* page = reinterpret_cast<char*>(reinterpret_cast<quintptr>(address) & ~quintptr(pageSize - 1));
    static char copy[65536];
    struct stat status {};
    const sqlite3_int64 pageInFile = region.fileOffset.load() + (page - start);
    const bool readable = pageSize <= long(sizeof(copy)) && file->shmFd >= 0 && ::fstat(file->shmFd, &status) == 0 &&
                          pageInFile + pageSize <= status.st_size;
    if (readable) std::memcpy(copy, page, size_t(pageSize));
    if (::mmap(page, size_t(pageSize), PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
        MAP_FAILED)
      break;
    if (readable) std::memcpy(page, copy, size_t(pageSize));
    file->mappingFailed = true;
    return;
  }
  // Not the engine's mapping: what would have happened without the guard.
  if (g_previousBusAction.sa_flags & SA_SIGINFO) {
    if (g_previousBusAction.sa_sigaction) return g_previousBusAction.sa_sigaction(signal, info, context);
  } else if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN &&
             g_previousBusAction.sa_handler) {
    return g_previousBusAction.sa_handler(signal);
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault repeats on return, and ends the process as before
}

void installBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previousBusAction);
}
constexpr std::size_t kRealOffset = (sizeof(GuardedFile) + 15) & ~std::size_t(15);

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset); }
GuardedFile* guardedOf(sqlite3_file* file) { return reinterpret_cast<GuardedFile*>(file); }
const sqlite3_io_methods* methodsOf(sqlite3_file* file) { return realOf(file)->pMethods; }

QString fileName(const char* name, const char* suffix) {
  return QFileInfo(QFile::decodeName(QByteArray(name) + suffix)).fileName();
}

// ---- the shared memory ----------------------------------------------------------------

// Why the shared memory may not be touched now, or nothing.
QString sharedMemoryProblem(GuardedFile* file) {
  const auto failed = [file] {
    return file->mappingFailed ? QStringLiteral("数据库的共享内存文件“%1”在程序打开数据库期间被截短或不能再写了")
                                     .arg(fileName(file->name, "-shm"))
                               : QString();
  };
  if (file->shmFd < 0) {
    const QByteArray path = QByteArray(file->name) + "-shm";
    file->shmFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file->shmFd < 0) return failed();  // the engine has its own handle; nothing more to look at here
  }
  struct stat status {};
  if (::fstat(file->shmFd, &status) != 0) return failed();
  // Names are made only for a message: this runs at every lock.
  const auto name = [file] { return fileName(file->name, "-shm"); };
  if (status.st_size < file->mapped)
    return QStringLiteral("数据库的共享内存文件“%1”在程序打开数据库期间被截短了（现为%2字节，应至少%3字节）")
        .arg(name())
        .arg(status.st_size)
        .arg(file->mapped);
  int flags = 0;
  // Immutable: the engine's next write through its mapping faults. (Append-only
  // leaves the mapping writable; growing it fails cleanly in the engine.)
  if (::ioctl(file->shmFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL))
    return QStringLiteral("数据库的共享内存文件“%1”被设成了不可修改（chattr +i）").arg(name());
  return failed();
}

QString refusedText(const QString& problem) {
  return problem + QStringLiteral("，程序无法安全地使用数据库，这一次没有读写任何内容。请关闭所有使用该数据库的程序，"
                                  "检查 dbs 文件夹中这个文件的属性和大小（lsattr、ls -l）后再试");
}

// ---- the write-ahead log -----------------------------------------------------------------

// The log's index header in the shared memory (two copies of 48 bytes, in the
// machine's byte order), as the engine's write-ahead log format describes it.
struct IndexHeader {
  quint32 version;
  quint32 unused;
  quint32 change;
  quint8 isInit;
  quint8 bigEndianChecksum;
  quint16 pageSize;  // 1 means 65536
  quint32 frames;    // mxFrame: frames of the log that hold committed pages
  quint32 pages;
  quint32 frameChecksum[2];
  quint8 salt[8];    // as in the log's own header
  quint32 checksum[2];
};
static_assert(sizeof(IndexHeader) == 48);
constexpr quint32 kIndexVersion = 3007000;

// The engine's checksum of a header, in the machine's byte order.
bool checksumHolds(const IndexHeader& header) {
  quint32 words[10];
  std::memcpy(words, &header, sizeof(words));
  quint32 s1 = 0;
  quint32 s2 = 0;
  for (int i = 0; i < 10; i += 2) {
    s1 += words[i] + s2;
    s2 += words[i + 1] + s1;
  }
  return s1 == header.checksum[0] && s2 == header.checksum[1];
}

quint32 bigEndian(const unsigned char* bytes) {
  return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
}

// Why the log does not hold what its index counts, or nothing. Asked with the
// log's write lock held, so that nobody changes the index meanwhile.
QString logProblem(GuardedFile* file) {
  if (!file->index || file->mapped < qint64(2 * sizeof(IndexHeader))) return {};
  IndexHeader copies[2];
  std::memcpy(copies, const_cast<const void*>(file->index), sizeof(copies));
  // An index being made (or remade) says nothing yet.
  if (std::memcmp(&copies[0], &copies[1], sizeof(IndexHeader)) != 0 || !copies[0].isInit ||
      copies[0].version != kIndexVersion || !checksumHolds(copies[0]))
    return {};
  const IndexHeader& header = copies[0];
  if (header.frames == 0) return {};
  const qint64 pageSize = header.pageSize == 1 ? 65536 : header.pageSize;
  const qint64 needed = 32 + qint64(header.frames) * (24 + pageSize);
  const auto name = [file] { return fileName(file->name, "-wal"); };
  const QString lost = QStringLiteral("，其中最近保存的内容已经丢失");
  if (file->walFd < 0) {
    const QByteArray path = QByteArray(file->name) + "-wal";
    file->walFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file->walFd < 0) return QStringLiteral("数据库的预写日志文件“%1”在程序打开数据库期间被删除了").arg(name()) + lost;
  }
  // The log stays while a connection has the database open: one without a name
  // was deleted (or replaced) under it.
  struct stat status {};
  unsigned char head[32] = {};
  const bool read = ::fstat(file->walFd, &status) == 0 &&
                    ::pread(file->walFd, head, sizeof(head), 0) == ssize_t(sizeof(head));
  if (status.st_nlink == 0) {
    ::close(file->walFd);
    file->walFd = -1;
    return QStringLiteral("数据库的预写日志文件“%1”在程序打开数据库期间被删除或换掉了").arg(name()) + lost;
  }
  if (status.st_size < needed)
    return QStringLiteral("数据库的预写日志文件“%1”在程序打开数据库期间被截短了（现为%2字节，其索引记有%3帧，应至少%4字节）")
               .arg(name())
               .arg(status.st_size)
               .arg(header.frames)
               .arg(needed) +
           lost;
  const quint32 magic = bigEndian(head);
  if (!read || (magic != 0x377f0682 && magic != 0x377f0683) || std::memcmp(head + 16, header.salt, 8) != 0)
    return QStringLiteral("数据库的预写日志文件“%1”在程序打开数据库期间被改写或换掉了").arg(name()) + lost;
  return {};
}

QString logRefusedText(const QString& problem) {
  return problem + QStringLiteral("。为了不损坏数据库，这一次没有写入任何内容。请关闭所有使用该数据库的程序，"
                                  "先备份 dbs 文件夹，再重新打开程序");
}

// ---- the file's methods: the system's, looked at first where it matters -----------------

void closeOwnLooks(GuardedFile* file) {
  for (int* fd : {&file->shmFd, &file->walFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

int guardedClose(sqlite3_file* file) {
  GuardedFile* guarded = guardedOf(file);
  forgetRegions(guarded);
  closeOwnLooks(guarded);
  return methodsOf(file)->xClose(realOf(file));
}
int guardedRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return methodsOf(f)->xRead(realOf(f), buffer, amount, offset);
}
int guardedWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  return methodsOf(f)->xWrite(realOf(f), buffer, amount, offset);
}
int guardedTruncate(sqlite3_file* f, sqlite3_int64 size) { return methodsOf(f)->xTruncate(realOf(f), size); }
int guardedSync(sqlite3_file* f, int flags) { return methodsOf(f)->xSync(realOf(f), flags); }
int guardedFileSize(sqlite3_file* f, sqlite3_int64* size) { return methodsOf(f)->xFileSize(realOf(f), size); }
int guardedLock(sqlite3_file* f, int level) { return methodsOf(f)->xLock(realOf(f), level); }
int guardedUnlock(sqlite3_file* f, int level) { return methodsOf(f)->xUnlock(realOf(f), level); }
int guardedCheckReservedLock(sqlite3_file* f, int* out) { return methodsOf(f)->xCheckReservedLock(realOf(f), out); }
int guardedFileControl(sqlite3_file* f, int op, void* argument) {
  return methodsOf(f)->xFileControl(realOf(f), op, argument);
}
int guardedSectorSize(sqlite3_file* f) { return methodsOf(f)->xSectorSize(realOf(f)); }
int guardedDeviceCharacteristics(sqlite3_file* f) { return methodsOf(f)->xDeviceCharacteristics(realOf(f)); }

int guardedShmMap(sqlite3_file* f, int region, int regionSize, int extend, void volatile** memory) {
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion < 2 || !methods->xShmMap) return SQLITE_IOERR_SHMMAP;
  const int rc = methods->xShmMap(realOf(f), region, regionSize, extend, memory);
  if (rc != SQLITE_OK || !*memory) return rc;
  GuardedFile* guarded = guardedOf(f);
  if (region == 0) guarded->index = *memory;
  guarded->mapped = std::max(guarded->mapped, sqlite3_int64(region + 1) * regionSize);
  rememberRegion(guarded, static_cast<char*>(const_cast<void*>(*memory)), regionSize, sqlite3_int64(region) * regionSize);
  if (const QString problem = sharedMemoryProblem(guarded); !problem.isEmpty()) {
    t_problem = refusedText(problem);
    *memory = nullptr;
    return SQLITE_IOERR_SHMMAP;
  }
  return rc;
}

int guardedShmLock(sqlite3_file* f, int offset, int count, int flags) {
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion < 2 || !methods->xShmLock) return SQLITE_IOERR_SHMLOCK;
  GuardedFile* guarded = guardedOf(f);
  const bool locking = flags & SQLITE_SHM_LOCK;
  // The engine writes into the mapping only under an exclusive lock: the file is
  // looked at before. (Reading a mapping cut short faults; onBusError takes that.)
  if (locking && (guarded->mappingFailed || ((flags & SQLITE_SHM_EXCLUSIVE) && guarded->mapped > 0))) {
    if (const QString problem = sharedMemoryProblem(guarded); !problem.isEmpty()) {
      t_problem = refusedText(problem);
      return SQLITE_IOERR_SHMLOCK;
    }
  }
  const int rc = methods->xShmLock(realOf(f), offset, count, flags);
  // The write lock (the first of the locks: a write to the log begins) and the
  // checkpoint lock (the second: the log is to be copied into the database). A
  // log that lost frames its index counts must neither be written behind its
  // hole nor copied: the engine would copy zeros, or half a transaction.
  if (rc == SQLITE_OK && locking && (flags & SQLITE_SHM_EXCLUSIVE) && offset <= 1) {
    if (const QString problem = logProblem(guarded); !problem.isEmpty()) {
      methods->xShmLock(realOf(f), offset, count, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
      t_problem = logRefusedText(problem);
      return SQLITE_IOERR_SHMLOCK;
    }
  }
  return rc;
}

void guardedShmBarrier(sqlite3_file* f) {
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion >= 2 && methods->xShmBarrier) methods->xShmBarrier(realOf(f));
}

int guardedShmUnmap(sqlite3_file* f, int deleteFlag) {
  GuardedFile* guarded = guardedOf(f);
  forgetRegions(guarded);
  guarded->mappingFailed = false;
  guarded->index = nullptr;
  guarded->mapped = 0;
  closeOwnLooks(guarded);
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion < 2 || !methods->xShmUnmap) return SQLITE_OK;
  return methods->xShmUnmap(realOf(f), deleteFlag);
}

int guardedFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** pointer) {
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion < 3 || !methods->xFetch) {
    *pointer = nullptr;
    return SQLITE_OK;
  }
  return methods->xFetch(realOf(f), offset, amount, pointer);
}

int guardedUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* pointer) {
  const sqlite3_io_methods* methods = methodsOf(f);
  if (methods->iVersion < 3 || !methods->xUnfetch) return SQLITE_OK;
  return methods->xUnfetch(realOf(f), offset, pointer);
}

const sqlite3_io_methods kGuardedMethods = {
    3,
    guardedClose,
    guardedRead,
    guardedWrite,
    guardedTruncate,
    guardedSync,
    guardedFileSize,
    guardedLock,
    guardedUnlock,
    guardedCheckReservedLock,
    guardedFileControl,
    guardedSectorSize,
    guardedDeviceCharacteristics,
    guardedShmMap,
    guardedShmLock,
    guardedShmBarrier,
    guardedShmUnmap,
    guardedFetch,
    guardedUnfetch,
};

// ---- the VFS: the system's, with each file it opens guarded ----------------------------

int guardedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  GuardedFile* guarded = guardedOf(file);
  guarded->base.pMethods = nullptr;
  guarded->name = name;
  guarded->shmFd = -1;
  guarded->walFd = -1;
  guarded->index = nullptr;
  guarded->mapped = 0;
  new (&guarded->mappingFailed) std::atomic<bool>(false);
  const int rc = g_system->xOpen(g_system, name, realOf(file), flags, outFlags);
  // The engine closes a file whose methods are set, even after a failed open.
  if (realOf(file)->pMethods) guarded->base.pMethods = &kGuardedMethods;
  return rc;
}
int guardedDelete(sqlite3_vfs*, const char* name, int sync) { return g_system->xDelete(g_system, name, sync); }
int guardedAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_system->xAccess(g_system, name, flags, out);
}
int guardedFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_system->xFullPathname(g_system, name, size, out);
}
void* guardedDlOpen(sqlite3_vfs*, const char* name) { return g_system->xDlOpen(g_system, name); }
void guardedDlError(sqlite3_vfs*, int size, char* out) { g_system->xDlError(g_system, size, out); }
void (*guardedDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_system->xDlSym(g_system, handle, symbol);
}
void guardedDlClose(sqlite3_vfs*, void* handle) { g_system->xDlClose(g_system, handle); }
int guardedRandomness(sqlite3_vfs*, int size, char* out) { return g_system->xRandomness(g_system, size, out); }
int guardedSleep(sqlite3_vfs*, int microseconds) { return g_system->xSleep(g_system, microseconds); }
int guardedCurrentTime(sqlite3_vfs*, double* now) { return g_system->xCurrentTime(g_system, now); }
int guardedGetLastError(sqlite3_vfs*, int size, char* out) {
  return g_system->xGetLastError ? g_system->xGetLastError(g_system, size, out) : 0;
}
int guardedCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  if (g_system->iVersion >= 2 && g_system->xCurrentTimeInt64) return g_system->xCurrentTimeInt64(g_system, now);
  double days = 0;
  const int rc = g_system->xCurrentTime(g_system, &days);
  *now = sqlite3_int64(days * 86400000.0);
  return rc;
}

sqlite3_vfs g_guarded{};

}  // namespace

bool installSqliteFileGuard() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    const libsqlite::Functions& f = libsqlite::functions();
    if (!f.vfsFind || !f.vfsRegister) return;
    g_system = f.vfsFind(nullptr);
    if (!g_system || g_system->iVersion < 1) return;
    g_guarded.iVersion = 2;
    g_guarded.szOsFile = int(kRealOffset) + g_system->szOsFile;
    g_guarded.mxPathname = g_system->mxPathname;
    g_guarded.zName = "ondrevel-guarded";
    g_guarded.xOpen = guardedOpen;
    g_guarded.xDelete = guardedDelete;
    g_guarded.xAccess = guardedAccess;
    g_guarded.xFullPathname = guardedFullPathname;
    g_guarded.xDlOpen = guardedDlOpen;
    g_guarded.xDlError = guardedDlError;
    g_guarded.xDlSym = guardedDlSym;
    g_guarded.xDlClose = guardedDlClose;
    g_guarded.xRandomness = guardedRandomness;
    g_guarded.xSleep = guardedSleep;
    g_guarded.xCurrentTime = guardedCurrentTime;
    g_guarded.xGetLastError = guardedGetLastError;
    g_guarded.xCurrentTimeInt64 = guardedCurrentTimeInt64;
    installed = f.vfsRegister(&g_guarded, 1) == SQLITE_OK;
    if (installed) installBusHandler();
  });
  return installed;
}

QString takeSqliteFileGuardProblem() { return std::exchange(t_problem, QString()); }

QString sqliteFileGuardProblem(sqlite3* handle) {
  const libsqlite::Functions& f = libsqlite::functions();
  sqlite3_file* file = nullptr;
  if (!handle || !f.fileControl || f.fileControl(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || file->pMethods != &kGuardedMethods)
    return {};
  GuardedFile* guarded = guardedOf(file);
  if (guarded->mapped == 0) return {};
  // The length first: a mapping cut short is not read.
  if (const QString problem = sharedMemoryProblem(guarded); !problem.isEmpty()) return refusedText(problem);
  if (const QString problem = logProblem(guarded); !problem.isEmpty()) return logRefusedText(problem);
  return {};
}

}  // namespace ondrevel
