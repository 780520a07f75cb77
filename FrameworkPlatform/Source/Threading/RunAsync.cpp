/*
 * Posts a function to a worker thread and gives back the task that will carry its result. RunAsync
 * puts the function in a reference-counted holder, wraps the holder in a variant and posts a
 * static Run with that variant as its argument. When Run is called, it takes the holder back out,
 * copies the function from it and calls it.
 */
#include <Platform/Threading/RefFunction.h>
#include <Platform/Threading/Threading.h>

namespace Platform::Threading {

namespace details {

void RefFunctionImpl::Invoke(const Data::Structures::_VARIANT* userData, const Data::Structures::_VARIANT* previous,
                             Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        Core::Ptr<RefFunctionImpl> holder = TakeHolder<RefFunctionImpl>(userData);
        Function function = holder->m_function;
        Data::Variant returned = function(previous != nullptr ? Data::Variant(previous) : Data::Variant());
        // Checked after the call, so the function has already run and had its effects when a null
        // result pointer is reported.
        if (result == nullptr)
            throw std::runtime_error("Cannot be nullptr!");
        *reinterpret_cast<Data::Variant*>(result) = returned;
    });
}

// Runs inside the posted work: what the function throws fails the task with its text.
void RefFunctionImpl::Run(const Data::Structures::_VARIANT* argument, Data::Structures::_VARIANT* result,
                          Core::IErrorCode**) {
    Function function;
    {
        // The inner scope drops this reference to the holder before the function runs, so a long
        // call keeps only its own copy of the function.
        Core::Ptr<RefFunctionImpl> holder = TakeHolder<RefFunctionImpl>(argument);
        function = holder->m_function;
    }
    Data::Variant returned = function(Data::Variant());
    if (result == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    *reinterpret_cast<Data::Variant*>(result) = returned;
}

void RefTaskImpl::Run(const Data::Structures::_VARIANT* argument, Core::IErrorCode**) {
    Function function;
    {
        Core::Ptr<RefTaskImpl> holder = TakeHolder<RefTaskImpl>(argument);
        function = holder->m_function;
    }
    function();
}

} // namespace details

Core::Ptr<Interfaces::IAsyncTask> RunAsync(const Core::Ptr<Interfaces::IThread>& worker,
                                           std::function<Data::Variant(Data::Variant)> function) {
    auto holder = Core::Ptr<details::RefFunctionImpl>::Adopt(new details::RefFunctionImpl());
    if (!holder)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<details::RefFunctionImpl>());
    // Swapping moves the function into the holder without copying what it captured.
    std::swap(holder->GetFunction(), function);
    Data::Variant carrier(Core::Ptr<Core::IObject>(holder.GetRaw()));
    Core::Ptr<Interfaces::IAsyncTask> task;
    Interfaces::IAsyncTask** out = task.GetAddressOf();
    Core::CallChecked([&](Core::IErrorCode** error) {
        return worker->PostWithResult(&details::RefFunctionImpl::Run, &carrier, out, error);
    });
    return task;
}

} // namespace Platform::Threading
