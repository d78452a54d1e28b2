#pragma once

namespace Corvane {

// Closes an object whose open sequence throws after a part of it opened: built at the start of
// the sequence, released at its end.
template <class T> class CloseOnThrow
{
public:
    explicit CloseOnThrow(T& object) : m_object(&object) {}
    ~CloseOnThrow()
    {
        if (m_object)
            m_object->Close();
    }
    CloseOnThrow(const CloseOnThrow&) = delete;
    CloseOnThrow& operator=(const CloseOnThrow&) = delete;
    void Release() { m_object = nullptr; }

private:
    T* m_object;
};

} // namespace Corvane
