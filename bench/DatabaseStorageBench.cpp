// Object storage in a SQLite table and statement batches, through the exports of
// ZR.Data. Each case is one whole scenario (one iteration), so that farm-bench can time
// it as a command beside its peer (Testing/Data/DatabaseStorage/storage_bench_peer.py):
//   BM_Writes      10,000 writes of 4 KiB into a new file, all tasks awaited; peer:
//                  Python's sqlite3 inserting the same rows in one transaction.
//   BM_RangeReads  a 1 MiB object read in 64 KiB ranges, 64 times over; peer: Python's
//                  blobopen reading the same ranges.
//   BM_Statements  ZRData_ExecuteStatements of 10,000 INSERT statements on a shared
//                  in-memory database; peer: sqlite3 :memory: running the same script.
// farm-bench --vs '/usr/bin/python3 storage_bench_peer.py writes /tmp/zr-storage-bench'
//            -- DatabaseStorage.Bench --benchmark_filter=BM_Writes
#include "BenchSmoke.h"

#include <ZR/Data/Exports.h>

#include <ZrTesting/BenchSupport.h>

#include <ZR/Interfaces/IDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using DatabasePtr = Core::Ptr<ZR::Interfaces::IDatabase>;
using StoragePtr = Core::Ptr<Platform::Interfaces::IObjectStorage>;
using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;

constexpr int Objects = 10000;
constexpr std::size_t ObjectSize = 4096;
// Has to divide BlobSize evenly for the total check in BM_RangeReads to hold: 1048576 / 65536
// gives 16 ranges a pass, and 64 passes make 1024 reads an iteration.
constexpr std::uint64_t Range = 65536;
constexpr std::uint64_t BlobSize = 1 << 20;
constexpr int Passes = 64;
constexpr int Statements = 10000;

// The path may also be a file: URI, which is how BM_Statements names its in-memory database.
DatabasePtr OpenSqlite(const std::string& path) {
    DatabasePtr database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenSqliteDatabase("bench", path.c_str(), false, database.GetAddressOf(), error);
    });
    return database;
}

StoragePtr OpenStorage(const DatabasePtr& database) {
    StoragePtr storage;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenObjectStorageFromDatabase(database.GetRaw(), storage.GetAddressOf(), error);
    });
    return storage;
}

// Blocks until the task is over and hands back its result; a failed task becomes an exception, so
// a benchmark cannot go on with missing data.
Data::Variant Await(const TaskPtr& task) {
    task->WaitAlertable(false);
    // Nothing signals this event. The alertable wait on it with zero timeout returns at once and
    // serves only to let callbacks queued to this thread run.
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
    if (task->IsFailed())
        throw std::runtime_error(task->GetErrorMessage());
    Data::Variant result;
    task->GetResult(&result);
    return result;
}

Core::Ptr<Data::Interfaces::IArray> ArrayOf(const std::vector<unsigned char>& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

std::string FreshFile(const char* name) {
    const std::filesystem::path path = ZrTesting::BenchFolder("zr-storage-bench") / name;
    // SQLite would take a leftover journal or WAL as belonging to the new database of the same
    // name, so the side files go as well. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
    return path.string();
}

void BM_Writes(benchmark::State& state) {
    std::vector<unsigned char> bytes(ObjectSize);
    // The pattern repeats every 256 bytes, so each 4096-byte object holds it 16 times.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    // One array serves all the writes, so its content must stay unchanged until the last task has
    // been awaited.
    const Core::Ptr<Data::Interfaces::IArray> data = ArrayOf(bytes);
    for (auto _ : state) {
        // A new file for each iteration, so every key is an insert and not an overwrite. Opening
        // the database is part of the measured time.
        DatabasePtr database = OpenSqlite(FreshFile("ours-writes.db"));
        StoragePtr storage = OpenStorage(database);
        // Sized in advance, because each call writes its task straight into its own slot through
        // GetAddressOf.
        std::vector<TaskPtr> tasks(Objects);
        char key[16];
        for (int i = 0; i < Objects; ++i) {
            // Five padded digits make keys such as "obj/00042", nine characters and a closing
            // zero, which fit the 16-byte buffer.
            std::snprintf(key, sizeof(key), "obj/%05d", i);
            Core::CallChecked([&](Core::IErrorCode** error) {
                return storage->_abi_WriteBlobAsync(key, std::strlen(key), data.GetRaw(), tasks[i].GetAddressOf(),
                                                    error);
            });
        }
        // Awaited only after all writes are queued, so no write is held back until the previous
        // one has been collected.
        for (const TaskPtr& task : tasks)
            Await(task);
    }
    state.SetItemsProcessed(state.iterations() * Objects);
}

void BM_RangeReads(benchmark::State& state) {
    std::vector<unsigned char> bytes(BlobSize);
    // The fixed seed makes the content the same in each run; the cast keeps the low eight bits of
    // each draw.
    std::mt19937 random(7);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    // File, storage and the big object are made once before the loop, so only the reads are timed.
    DatabasePtr database = OpenSqlite(FreshFile("ours-ranges.db"));
    StoragePtr storage = OpenStorage(database);
    TaskPtr written;
    const Core::Ptr<Data::Interfaces::IArray> data = ArrayOf(bytes);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return storage->_abi_WriteBlobAsync("big", 3, data.GetRaw(), written.GetAddressOf(), error);
    });
    // The object has to be completely stored before the first range is requested; a failed write
    // throws here.
    Await(written);
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (int pass = 0; pass < Passes; ++pass) {
            // Offsets run from 0 to 983040 in steps of 65536, and each read is awaited before the
            // next is asked for.
            for (std::uint64_t offset = 0; offset < BlobSize; offset += Range) {
                TaskPtr task;
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return storage->_abi_ReadBlobRangeAsync("big", 3, offset, Range, task.GetAddressOf(), error);
                });
                const Data::Variant result = Await(task);
                total += dynamic_cast<Data::Interfaces::IArray*>(result.GetObject())->GetSize();
            }
        }
        // A full iteration adds up to 64 * 1048576 = 67108864 bytes, so one short range anywhere
        // is noticed.
        if (total != Passes * BlobSize)
            throw std::runtime_error("short read");
    }
    state.SetBytesProcessed(state.iterations() * Passes * static_cast<std::int64_t>(BlobSize));
}

void BM_Statements(benchmark::State& state) {
    for (auto _ : state) {
        Data::Structures::_UUID id{};
        Data_NewUuid(&id);
        // The UUID gives each iteration a database of its own, so CREATE TABLE does not meet the
        // table of an earlier one. With cache=shared, connections in this process that use the
        // same name see the same data, which lasts until the last of them closes.
        DatabasePtr database = OpenSqlite("file:" + Data::Uuid(id).ToString() + "?mode=memory&cache=shared");
        Core::Ptr<Data::Interfaces::IVariantPairList> list;
        Data_CreateVariantPairList(list.GetAddressOf(), nullptr);
        const Data::Variant none = Data::Variant::FromString("");
        const Data::Variant create = Data::Variant::FromString("CREATE TABLE t (i INTEGER, v TEXT)");
        // Added first, because the INSERT statements after it need the table.
        list->Add(&create, &none, nullptr);
        for (int i = 0; i < Statements; ++i) {
            // For i = 7 the text is INSERT INTO t VALUES (7, 'row 7'). Building the texts happens
            // inside the loop and is timed along with running them.
            const Data::Variant sql = Data::Variant::FromString("INSERT INTO t VALUES (" + std::to_string(i) +
                                                                ", 'row " + std::to_string(i) + "')");
            list->Add(&sql, &none, nullptr);
        }
        Core::Ptr<Data::Interfaces::IArray> result;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRData_ExecuteStatements(database.GetRaw(), list.GetRaw(), result.GetAddressOf(), error);
        });
        benchmark::DoNotOptimize(result->GetSize());
    }
    // Counts the INSERT statements only; the CREATE TABLE is left out of the rate.
    state.SetItemsProcessed(state.iterations() * Statements);
}

// The iteration count is set explicitly, as the library would otherwise repeat the scenario until
// its minimum time is reached, and a run could not be compared with one run of the peer script.
BENCHMARK(BM_Writes)->Iterations(ZrBench::Runs(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeReads)->Iterations(ZrBench::Runs(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Statements)->Iterations(ZrBench::Runs(1))->Unit(benchmark::kMillisecond);

} // namespace
