#pragma once

// Tasks whose result is an image: the task holds the image object (a Pixmill::ITiffImage held
// in memory) and gives it as the typed view of the image library.

#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/AsyncTask.h>

#include <utility>

namespace Platform::Threading {

template <class T>
class AsyncTaskWithResultBase<Pixmill::TiffImage<T>> : public AsyncTask {
public:
    using AsyncTask::AsyncTask;
    AsyncTaskWithResultBase(AsyncTask task) : AsyncTask(std::move(task)) {}

    // The image; a failed task raises its error text.
    Pixmill::TiffImage<T> GetValue() const {
        return Pixmill::TiffImage<T>(
            Core::Ptr<Pixmill::IImage>(AsyncTaskWithResultBase<Pixmill::ITiffImage>::ReadResult(GetResult())));
    }
};

template <>
class AsyncTaskWithResultBase<Pixmill::ImageBase> : public AsyncTask {
public:
    using AsyncTask::AsyncTask;
    AsyncTaskWithResultBase(AsyncTask task) : AsyncTask(std::move(task)) {}

    Pixmill::ImageBase GetValue() const {
        return Pixmill::ImageBase(
            Core::Ptr<Pixmill::IImage>(AsyncTaskWithResultBase<Pixmill::ITiffImage>::ReadResult(GetResult())));
    }
};

} // namespace Platform::Threading
