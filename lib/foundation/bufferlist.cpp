/*
 * Hands out fixed-size buffers from two doubly linked lists threaded through a header in front of
 * each payload. alloc moves a node to the head of the in-use list, taking it from the free list
 * or, when that is empty, from allocate_node; free checks the header and links, then moves it
 * back. init must come first, since a node size of 0 makes a fresh allocation fail.
 */
#include "bufferlist.h"

#include <cstdlib>

#include "os.h"

namespace {
void log_error(const char* text) {
    if (os_object)
        os_object->printerror("%s", text);
}
} // namespace

void* (*bufferlist_class::allocate_node)(size_t) = std::malloc;

bufferlist_class::bufferlist_class()
    : in_use_(nullptr), free_list_(nullptr), in_use_count_(0), free_count_(0), payload_size_(0),
      header_size_(header_bytes), slack_(slack_bytes), node_size_(0), name_("") {}

void bufferlist_class::init(int payload_size, const char* name) {
    // A size whose node would not fit an int leaves the pool unable to
    // allocate (alloc reports it) rather than wrapping round.
    payload_size_ = payload_size < 0 ? 0 : payload_size;
    // Only the pointer is kept, so the name must outlive the pool.
    name_ = name ? name : "";
    // Subtracting from the int maximum keeps the test itself from overflowing. With a 32-byte
    // header, a payload of 100 gives nodes of 260 bytes.
    if (payload_size_ > 0x7FFFFFFF - header_size_ - slack_)
        node_size_ = 0;
    else
        node_size_ = payload_size_ + header_size_ + slack_;
}

void* bufferlist_class::alloc() {
    bufferlist_node* node = free_list_;
    if (node) {
        // The most recently freed node is reused first, its payload not cleared.
        free_list_ = node->next;
        free_count_--;
    } else {
        node = node_size_ > 0 ? (bufferlist_node*)allocate_node((size_t)node_size_) : nullptr;
        if (!node) {
            if (os_object)
                os_object->printlogfile("buffer_list::alloc: out of memory");
            return nullptr;
        }
    }
    node->magic = BUFFERLIST_MAGIC;
    node->prev = nullptr;
    node->next = in_use_;
    if (in_use_)
        in_use_->prev = node;
    in_use_ = node;
    in_use_count_++;
    return (char*)node + header_size_;
}

void bufferlist_class::free(void* payload) {
    if (!payload)
        return;
    bufferlist_node* node = (bufferlist_node*)((char*)payload - header_size_);
    // Freed nodes stay allocated until delete_buffers, so their magic can still be read here.
    if (node->magic == BUFFERLIST_FREE_MAGIC) {
        log_error("buffer_list::free: buffer freed twice");
        return;
    }
    if (node->magic != BUFFERLIST_MAGIC) {
        log_error("buffer_list::free: damaged node freed");
        return;
    }
    if (node->prev) {
        // Both neighbours are checked before any link is written, so a refused free leaves lists
        // and counts unchanged.
        if (node->prev->next != node || (node->next && node->next->prev != node)) {
            log_error("buffer_list::free: wrong middle node freed");
            return;
        }
        node->prev->next = node->next;
        if (node->next)
            node->next->prev = node->prev;
    } else {
        // A node without a predecessor must be this pool's list head.
        if (in_use_ != node) {
            log_error("buffer_list::free: wrong first node freed");
            return;
        }
        in_use_ = node->next;
        if (in_use_)
            in_use_->prev = nullptr;
    }
    node->magic = BUFFERLIST_FREE_MAGIC;
    node->prev = nullptr;
    node->next = free_list_;
    free_list_ = node;
    in_use_count_--;
    free_count_++;
}

void bufferlist_class::delete_buffers() {
    int found[2] = {0, 0};
    bufferlist_node* lists[2] = {free_list_, in_use_};
    const uint32_t magic[2] = {BUFFERLIST_FREE_MAGIC, BUFFERLIST_MAGIC};
    for (int l = 0; l < 2; l++) {
        for (bufferlist_node* node = lists[l]; node;) {
            if (node->magic != magic[l]) {
                log_error("buffer_list::free: damaged node freed");
                // A damaged node's next cannot be relied on, so the rest of this list stays
                // unreleased and shows up as a count mismatch below.
                break;
            }
            bufferlist_node* next = node->next;
            node->magic = 0;
            std::free(node);
            found[l]++;
            node = next;
        }
    }
    if (os_object) {
        if (in_use_count_ != found[1])
            os_object->printlogfile("bufferlist_class::delete_buffers: alloc mismatch %d != %d",
                                    in_use_count_, found[1]);
        if (free_count_ != found[0])
            os_object->printlogfile("bufferlist_class::delete_buffers: free mismatch %d != %d",
                                    free_count_, found[0]);
    }
    // The node size is kept, so alloc works again without another init.
    free_list_ = in_use_ = nullptr;
    in_use_count_ = free_count_ = 0;
}
