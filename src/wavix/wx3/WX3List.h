#pragma once

#include <list>

namespace Parvix {

// The doubly linked list of the container code, in insertion order.
template <class T>
using WX3List = std::list<T>;
template <class T>
using WX3ListIterator = typename std::list<T>::iterator;
template <class T>
using WX3ListConstIterator = typename std::list<T>::const_iterator;

} // namespace Parvix
