#pragma once

// The progress bar the sampled readers advance (the program's ribbon bar implements it).
class IProgressBar {
public:
    virtual ~IProgressBar() = default;
    virtual int GetPos() const = 0;
    virtual void SetPos(int position) = 0;
};
