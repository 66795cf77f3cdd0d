#include "doc/decrypt.h"

#include <cstdlib>
#include <cstring>

#include "crypt/sec_handler.h"
#include "doc/decrypted_copy.h"
#include "doc/encrypt_record.h"
#include "doc/workers.h"
#include "syntax/dict.h"
#include "syntax/error.h"

namespace quorvel {

namespace {

int unsupported(const char* name) {
  set_error("encrypted PDFs with this security handler are not supported: %s", name);
  return -1;
}

// The file key for the empty password or the given one.
int authenticate(const encrypt_record& rec, const char* name, const load_options& opt,
                 sec_file_key* key) {
  sec_auth a = sec_authenticate(rec.params, "", 0);
  if (a.status == sec_status::wrong_password) {
    // A null and an empty opt.password count alike, since the empty password has just failed.
    const size_t n = opt.password ? std::strlen(opt.password) : 0;
    if (n == 0) {
      set_error("encrypted PDF: a password is required: %s", name);
      return -1;
    }
    a = sec_authenticate(rec.params, opt.password, n);
    if (a.status == sec_status::wrong_password) {
      set_error("encrypted PDF: wrong password: %s", name);
      return -1;
    }
  }
  if (!sec_ok(a.status)) return unsupported(name);
  *key = a.key;
  return 0;
}

}  // namespace

int decrypt_document(doc* d, const trailer_refs& refs, const char* name, const load_options& opt) {
  if (d->obj_index.count == 0) {
    index_work w;
    w.threads = load_threads(opt.threads, d->size);
    index_file_objects(d, w);
  }
  if (d->obj_index.count == 0) return 0;
  // Found without a trailer, the dictionary may be cut short itself, the
  // end of the file inside it: what it says cannot be trusted or used.
  if (refs.encrypt < 0 && refs.found_dict >= 0 &&
      find_dict_close(d->data, refs.found_dict, d->size) < 0) {
    set_error(
        "encrypted PDF: its encryption dictionary is cut short, so it cannot be decrypted: %s",
        name);
    return -1;
  }
  if (first_id_lost(*d, refs)) {
    set_error(
        "encrypted PDF: the trailer that holds its /ID is missing, so it cannot be decrypted: %s",
        name);
    return -1;
  }
  encrypt_record rec;
  if (!read_encrypt_record(*d, refs, &rec)) return unsupported(name);
  sec_file_key key;
  if (authenticate(rec, name, opt, &key) != 0) return -1;

  int64_t size = 0;
  char* copy = build_decrypted_copy(d, rec, key, d->trailer_root, d->trailer_info, &size);
  objvec_free(&d->obj_index);
  if (!copy) {
    set_error("out of memory");
    return -1;
  }
  std::free(d->data);
  d->data = copy;
  d->size = size;
  d->trailer_root = -1;
  d->trailer_info = -1;
  read_trailer_info(d);
  d->encrypted = 1;  // of the file as it was read
  return 0;
}

}  // namespace quorvel
