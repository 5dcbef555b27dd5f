// One process-wide instance of a class, made on first use and never destroyed.
#pragma once

#include <new>

template <class T>
class CSingletonT {
public:
    // NULL when the instance could not be made for lack of memory.
    static T* Instance()
    {
        static T* const instance = new (std::nothrow) T;
        return instance;
    }
};
