// The ini cursor.
#include "ini.h"

#include <cstdio>

#include "errors.h"
#include "os.h"
#include "support.h"

// Links node after current, or first in the list when there is no current
// node.
template <class T> void ini_class::insert_after(T*& head, T* current, T* node) {
    // The callers then make node the current one, so a series of additions keeps its order.
    // Without a current node the new one goes before those already there, not at the end.
    if (current) {
        node->next_ = current->next_;
        current->next_ = node;
    } else {
        node->next_ = head;
        head = node;
    }
}

// Unlinks node from the list; the node before it, or null when it was first.
template <class T> T* ini_class::unlink(T*& head, T* node) {
    T* prev = nullptr;
    // The list is linked one way, so the node before is found by walking from head. node must be
    // in this list: otherwise prev would end as the last node and get a wrong link.
    for (T* n = head; n && n != node; n = n->next_)
        prev = n;
    if (prev)
        prev->next_ = node->next_;
    else
        head = node->next_;
    // Cut from its followers, so that deleting node cannot reach them through next_.
    node->next_ = nullptr;
    return prev;
}

ini_class::ini_class()
    : file_(nullptr), section_(nullptr), item_(nullptr), param_(nullptr), message_name_("") {
    message_[0] = 0;
}

ini_class::~ini_class() {
    close();
}

int ini_class::open(const char* path) {
    return open(path, 0);
}

int ini_class::open(const char* path, int options) {
    // The old tree goes before the new one is read: after a failed open nothing is open, and the
    // calls that need a file report an error.
    close();
    inifile* f = ini_new_node<inifile>();
    if (!f)
        return ERR_NO_MEMORY;
    int rc = f->open(path, options);
    if (rc != 0) {
        delete f;
        return rc;
    }
    file_ = f;
    return 0;
}

int ini_class::create() {
    close();
    file_ = ini_new_node<inifile>();
    return file_ ? 0 : ERR_NO_MEMORY;
}

int ini_class::write(const char* path) {
    if (!file_)
        return ERR_INVALID;
    // Writing is also possible while the tree is shared; only the calls that change it are
    // refused.
    return file_->write_text(path);
}

int ini_class::write(const char* path, int mode) {
    if (!file_)
        return ERR_INVALID;
    return file_->write(path, 0, mode);
}

void ini_class::close() {
    // With shared_ set, file_ is only a plain view of the same tree, which goes with its last
    // holder. Otherwise this object owns file_ and deletes it itself.
    if (shared_)
        shared_.reset();
    else
        delete file_;
    file_ = nullptr;
    section_ = nullptr;
    item_ = nullptr;
    param_ = nullptr;
}

void ini_class::share(const std::shared_ptr<inifile>& file) {
    // Leaves all cursors null, so a section must be chosen before items can be read. A null file
    // just closes.
    close();
    if (!file)
        return;
    shared_ = file;
    file_ = shared_.get();
}

// Turns the tree owned here into a shared one. The cursors stay where they are, but from then on
// additions, changes and removals return ERR_INVALID until another tree is opened or created.
std::shared_ptr<inifile> ini_class::keep_shared() {
    if (!file_)
        return nullptr;
    if (!shared_) {
        // The holder is made before it takes the tree: when memory runs out
        // the tree stays open and owned as it was.
        std::shared_ptr<std::unique_ptr<inifile>> holder;
        try {
            holder = std::make_shared<std::unique_ptr<inifile>>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        holder->reset(file_);
        // This pointer shares the holder's count but points at the tree, so the last copy to go
        // destroys the holder and with it the tree. Building a shared_ptr straight from file_
        // would delete the tree if its count could not be allocated.
        shared_ = std::shared_ptr<inifile>(holder, file_);
    }
    return shared_;
}

// Cursor moves: a lower cursor that would belong to another node is cleared.
void ini_class::move_section(inisection* s) {
    // Moving to the node that is already current keeps the item and parameter cursors:
    // first_section called twice does not reset them.
    if (s == section_)
        return;
    section_ = s;
    item_ = nullptr;
    param_ = nullptr;
}

void ini_class::move_item(iniitem* i) {
    if (i == item_)
        return;
    item_ = i;
    param_ = nullptr;
}

// ---------------------------------------------------------------- sections

const char* ini_class::first_section() {
    if (!file_)
        return nullptr;
    move_section(file_->first_section_);
    return section_ ? section_->name_ : nullptr;
}

int ini_class::select_section(const char* name) {
    if (!file_)
        return ERR_NOT_FOUND;
    inisection* s = file_->find_section(name);
    if (!s) {
        // A failed search still moves the cursor, to the first section, so a caller that ignores
        // the result would go on reading there.
        move_section(file_->first_section_);
        return ERR_NOT_FOUND;
    }
    move_section(s);
    // Unlike first_section, this also chooses the first item. An add_item that follows therefore
    // links behind it: with items A, B, C a new X gives A, X, B, C.
    move_item(s->first_item_);
    return 0;
}

const char* ini_class::next_section() {
    // At the end the cursor stays on the last section, so add_section after a full walk appends.
    if (!section_ || !section_->next_)
        return nullptr;
    move_section(section_->next_);
    return section_->name_;
}

// ------------------------------------------------------------------- items

const char* ini_class::first_item() {
    if (!section_)
        return nullptr;
    move_item(section_->first_item_);
    return item_ ? item_->name_ : nullptr;
}

int ini_class::select_item(const char* name) {
    if (!section_)
        return ERR_NOT_FOUND;
    iniitem* i = section_->find_item(name);
    if (!i) {
        // As with sections, a name that is not found leaves the first item current.
        move_item(section_->first_item_);
        return ERR_NOT_FOUND;
    }
    move_item(i);
    // Set directly because move_item clears param_ for another item and leaves it alone for the
    // same one. Selecting an item again thus starts over at its first parameter.
    param_ = i->first_param_;
    return 0;
}

const char* ini_class::next_item() {
    if (!item_ || !item_->next_)
        return nullptr;
    // Clears param_, so first_param has to come before next_param for the new item.
    move_item(item_->next_);
    return item_->name_;
}

int ini_class::get_item_ordinal() const {
    return item_ ? item_->ordinal_ : 0;
}

// -------------------------------------------------------------- parameters

const char* ini_class::first_param() {
    if (!item_)
        return nullptr;
    param_ = item_->first_param_;
    return param_ ? param_->text_ : nullptr;
}

const char* ini_class::next_param() {
    if (!param_ || !param_->next_)
        return nullptr;
    param_ = param_->next_;
    return param_->text_;
}

int ini_class::first_param_int(long* value) {
    // On failure *value is left untouched, so a default set by the caller survives. A parameter
    // whose text_ is null counts as missing too.
    if (!first_param())
        return ERR_NOT_FOUND;
    *value = param_->get_int();
    return 0;
}

int ini_class::next_param_int(long* value) {
    if (!next_param())
        return ERR_NOT_FOUND;
    *value = param_->get_int();
    return 0;
}

// --------------------------------------------------------------- additions

// A node with an owned copy of the name, or null when memory runs out.
template <class T> T* make_named(const char* name) {
    T* node = ini_new_node<T>();
    if (node && node->set_name(name) != 0) {
        delete node;
        node = nullptr;
    }
    return node;
}

int ini_class::add_section(const char* name) {
    if (!file_ || shared_)
        return ERR_INVALID;
    inisection* s = make_named<inisection>(name);
    if (!s)
        return ERR_NO_MEMORY;
    // Linked before the cursor moves, as section_ still names the node to go behind. The move then
    // clears item_, so the first add_item starts the new section's list.
    insert_after(file_->first_section_, section_, s);
    move_section(s);
    return 0;
}

int ini_class::add_item(const char* name) {
    if (!section_ || shared_)
        return ERR_INVALID;
    iniitem* i = make_named<iniitem>(name);
    if (!i)
        return ERR_NO_MEMORY;
    insert_after(section_->first_item_, item_, i);
    move_item(i);
    return 0;
}

// A new parameter, given its text by set (which may fail for lack of
// memory), is linked after the current one and becomes current.
template <class setter> int ini_class::insert_param(setter set) {
    if (!item_ || shared_)
        return ERR_INVALID;
    iniparam* p = ini_new_node<iniparam>();
    if (!p)
        return ERR_NO_MEMORY;
    // The text is set before linking, so a failure leaves the list and the cursor as they were.
    if (set(p) != 0) {
        delete p;
        return ERR_NO_MEMORY;
    }
    insert_after(item_->first_param_, param_, p);
    param_ = p;
    return 0;
}

int ini_class::add_param() {
    return insert_param([](iniparam*) { return 0; });
}

int ini_class::add_param_int(long value) {
    return insert_param([value](iniparam* p) { return p->set_int(value); });
}

int ini_class::add_param_string(const char* text) {
    return insert_param([text](iniparam* p) { return p->set_text(text); });
}

int ini_class::add_param_crypt(const char* text) {
    // Checked here as well as in insert_param, so that nothing is scrambled when there is no place
    // to put it.
    if (!item_ || shared_)
        return ERR_INVALID;
    const char* scrambled = support_object->cryptstring(text);
    if (!scrambled)
        return ERR_NO_MEMORY;
    return add_param_string(scrambled);
}

int ini_class::set_param_int(long value) {
    if (!param_ || shared_)
        return ERR_INVALID;
    return param_->set_int(value);
}

// ---------------------------------------------------------------- removals
// The cursor moves to the node before the removed one, or to the new first
// node; the cursors below it pointed into the removed node and are cleared.

// Removes the node under cursor; the cursor moves to the one before it.
template <class T> void ini_class::remove_current(T*& head, T*& cursor) {
    // Kept apart because cursor is a reference to the member and is overwritten before the delete.
    // Mind this in loops: removing B from A, B, C leaves A current and the next step gives C, but
    // removing A leaves B current and the next step would skip it.
    T* gone = cursor;
    T* prev = unlink(head, gone);
    cursor = prev ? prev : head;
    delete gone;
}

int ini_class::delete_section() {
    if (!file_ || !section_ || shared_)
        return ERR_INVALID;
    // section_ may still be set afterwards, but an item must be chosen again before any item or
    // parameter call works.
    item_ = nullptr;
    param_ = nullptr;
    remove_current(file_->first_section_, section_);
    return 0;
}

int ini_class::delete_item() {
    if (!section_ || !item_ || shared_)
        return ERR_INVALID;
    param_ = nullptr;
    remove_current(section_->first_item_, item_);
    return 0;
}

int ini_class::delete_param() {
    if (!item_ || !param_ || shared_)
        return ERR_INVALID;
    // No cursor lies below param_, so there is nothing else to clear.
    remove_current(item_->first_param_, param_);
    return 0;
}

// ----------------------------------------------------------------- lookups

int ini_class::getitemint(const char* item, long* value) {
    support_object->mark_stack("ini_class::getitemstring");
    // Searches the current section only, so a section must be selected first. With none, the item
    // is reported as not found.
    if (select_item(item) != 0)
        std::snprintf(message_, sizeof message_, "%s: item '%s' not found", message_name_, item);
    else if (first_param_int(value) == 0)
        return 0;
    else
        std::snprintf(message_, sizeof message_, "%s: param '%s' not found", message_name_, item);
    // Goes to the log, whereas getitemstring reports through printerror. A message too long for
    // message_ is cut by snprintf.
    os_object->printlogfile("%s", message_);
    return ERR_NOT_FOUND;
}

const char* ini_class::getitemstring(const char* item) {
    support_object->mark_stack("ini_class::getitemstring");
    // On success the returned text belongs to the tree, not to the caller, and must not be used
    // after the parameter is deleted or the tree is gone.
    if (select_item(item) != 0) {
        std::snprintf(message_, sizeof message_, "%s: item '%s' not found", message_name_, item);
    } else if (const char* text = first_param()) {
        return text;
    } else {
        std::snprintf(message_, sizeof message_, "%s: stringparam '%s' not found", message_name_,
                      item);
    }
    os_object->printerror("%s", message_);
    return nullptr;
}
