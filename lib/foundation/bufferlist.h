// bufferlist_class: a pool of equal-size buffers (the drivers' head-buffer
// rows). Buffers given back are kept on a free list and handed out again
// before new memory is taken; delete_buffers releases them all.
#pragma once
#include <cstddef>
#include <cstdint>

// The header in front of every payload. A buffer in use carries
// BUFFERLIST_MAGIC, one on the free list BUFFERLIST_FREE_MAGIC, so that a
// second free of any free buffer is caught, not only of the newest one.
struct bufferlist_node {
    bufferlist_node* prev;
    bufferlist_node* next;
    uint32_t magic;
};

#define BUFFERLIST_MAGIC 0xf10a57efu
#define BUFFERLIST_FREE_MAGIC 0xf10a5fe3u

class bufferlist_class {
  public:
    // Header size: the node rounded up to 16 bytes, so payloads keep the
    // 16-byte alignment of malloc.
    static constexpr int header_bytes = (int)((sizeof(bufferlist_node) + 15) / 16 * 16);
    static constexpr int slack_bytes = 128;

    bufferlist_class();
    ~bufferlist_class() {} // buffers are released only by delete_buffers

    void init(int payload_size, const char* name);
    void* alloc();
    void free(void* payload);
    void delete_buffers();

    int in_use_count() const { return in_use_count_; }
    int free_count() const { return free_count_; }
    int payload_size() const { return payload_size_; }
    const char* name() const { return name_; }

    // Where nodes come from: std::malloc; tests put a failing one here.
    static void* (*allocate_node)(size_t size);

  private:
    bufferlist_node* in_use_;
    bufferlist_node* free_list_;
    int in_use_count_;
    int free_count_;
    int payload_size_;
    int header_size_;
    int slack_;
    int node_size_;
    const char* name_;
};
