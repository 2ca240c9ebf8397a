// Command boltcheck reads, checks and writes config.db files with bbolt, the
// Go implementation of the same file format. Our engine (kvstore/) is written
// from the format alone; the interop tests use this tool as a second opinion:
// files our engine writes must pass bbolt's own page check and read back the
// same, and files bbolt writes must read the same in our engine.
//
// Usage (see README.md for the JSON shape):
//
//	boltcheck check FILE                  check every page; prints "ok", or each problem and exits 1
//	boltcheck info FILE                   both meta pages and the file size, one line each
//	boltcheck dump FILE                   every bucket as JSON on stdout
//	boltcheck load FILE < JSON            write buckets from JSON (creates the file if needed)
//	boltcheck put FILE BUCKET KEY VALUE   one entry, in one transaction
//	boltcheck bench FILE N SIZE           N puts of SIZE bytes, one commit each, then one full read;
//	                                      prints "put_s=… get_s=… bytes=…"
//
// Any failure goes to stderr with exit status 1.
package main

import (
	"encoding/base64"
	"encoding/binary"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"os"
	"strconv"
	"time"
	"unicode/utf8"

	bolt "go.etcd.io/bbolt"
)

const usage = "usage: boltcheck check|info|dump|load|put|bench FILE ..."

// errUsage marks a call with the wrong arguments.
var errUsage = errors.New(usage)

func main() {
	if err := run(os.Args[1:], os.Stdin, os.Stdout); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

// run carries out one command; main only maps its error to the exit status,
// so the tests can call it directly.
func run(args []string, stdin io.Reader, stdout io.Writer) error {
	if len(args) < 2 {
		return errUsage
	}
	cmd, path, rest := args[0], args[1], args[2:]
	switch cmd {
	case "check":
		return withDB(path, true, func(db *bolt.DB) error { return check(db, stdout) })
	case "info":
		return info(path, stdout)
	case "dump":
		return withDB(path, true, func(db *bolt.DB) error { return dump(db, stdout) })
	case "load":
		var in map[string]map[string]interface{}
		if err := json.NewDecoder(stdin).Decode(&in); err != nil {
			return fmt.Errorf("json: %w", err)
		}
		return withDB(path, false, func(db *bolt.DB) error { return load(db, in) })
	case "put":
		if len(rest) != 3 {
			return errors.New("usage: boltcheck put FILE BUCKET KEY VALUE")
		}
		return withDB(path, false, func(db *bolt.DB) error { return put(db, rest[0], rest[1], rest[2]) })
	case "bench":
		n, size, err := benchArgs(rest)
		if err != nil {
			return err
		}
		return withDB(path, false, func(db *bolt.DB) error { return bench(db, n, size, stdout) })
	}
	return fmt.Errorf("unknown command %q\n%s", cmd, usage)
}

// withDB opens the file for the length of one command. The timeout bounds
// the wait for the file lock, so a test never hangs on a file still held open.
func withDB(path string, readOnly bool, fn func(*bolt.DB) error) error {
	db, err := bolt.Open(path, 0o600, &bolt.Options{Timeout: 5 * time.Second, ReadOnly: readOnly})
	if err != nil {
		return fmt.Errorf("open %s: %w", path, err)
	}
	if err := fn(db); err != nil {
		db.Close()
		return err
	}
	return db.Close()
}

// check runs bbolt's consistency check over every reachable and free page.
func check(db *bolt.DB, out io.Writer) error {
	return db.View(func(tx *bolt.Tx) error {
		problems := 0
		for err := range tx.Check() {
			fmt.Fprintln(out, err)
			problems++
		}
		if problems > 0 {
			return fmt.Errorf("check: %d errors", problems)
		}
		fmt.Fprintln(out, "ok")
		return nil
	})
}

// Field offsets inside a meta page: a 16-byte page header, then the meta.
const (
	metaMagic    = 16
	metaVersion  = 20
	metaPageSize = 24
	metaRoot     = 32
	metaFreelist = 48
	metaHWM      = 56
	metaTxid     = 64
	metaEnd      = 72
)

// info prints the raw fields of both meta pages. It reads the file directly,
// so it also shows what is there when bbolt would refuse to open the file.
func info(path string, out io.Writer) error {
	f, err := os.Open(path)
	if err != nil {
		return err
	}
	defer f.Close()
	le := binary.LittleEndian
	head := make([]byte, metaEnd)
	if _, err := io.ReadFull(f, head); err != nil {
		return fmt.Errorf("read meta 0: %w", err)
	}
	pageSize := int64(le.Uint32(head[metaPageSize:]))
	if pageSize < metaEnd {
		return fmt.Errorf("meta 0: page size %d is too small", pageSize)
	}
	for i := int64(0); i < 2; i++ {
		if _, err := f.ReadAt(head, i*pageSize); err != nil {
			return fmt.Errorf("read meta %d: %w", i, err)
		}
		fmt.Fprintf(out, "meta%d magic=%#x version=%d pagesize=%d root=%d freelist=%d hwm=%d txid=%d\n", i,
			le.Uint32(head[metaMagic:]), le.Uint32(head[metaVersion:]), le.Uint32(head[metaPageSize:]),
			le.Uint64(head[metaRoot:]), le.Uint64(head[metaFreelist:]), le.Uint64(head[metaHWM:]),
			le.Uint64(head[metaTxid:]))
	}
	st, err := f.Stat()
	if err != nil {
		return err
	}
	fmt.Fprintf(out, "filesize=%d\n", st.Size())
	return nil
}

// jsonValue is a stored value as JSON: the text itself when it is UTF-8,
// else {"base64": "..."} so that no byte is lost.
func jsonValue(b []byte) interface{} {
	if utf8.Valid(b) {
		return string(b)
	}
	return map[string]string{"base64": base64.StdEncoding.EncodeToString(b)}
}

// jsonKey is a key as a JSON object name. Names must be text, so a key that
// is not UTF-8 becomes "base64:" and its encoding.
func jsonKey(b []byte) string {
	if utf8.Valid(b) {
		return string(b)
	}
	return "base64:" + base64.StdEncoding.EncodeToString(b)
}

func dump(db *bolt.DB, out io.Writer) error {
	all := map[string]interface{}{}
	err := db.View(func(tx *bolt.Tx) error {
		return tx.ForEach(func(name []byte, b *bolt.Bucket) error {
			content, err := dumpBucket(b)
			all[jsonKey(name)] = content
			return err
		})
	})
	if err != nil {
		return fmt.Errorf("dump: %w", err)
	}
	enc := json.NewEncoder(out)
	enc.SetIndent("", "  ")
	enc.SetEscapeHTML(false)
	return enc.Encode(all)
}

func dumpBucket(b *bolt.Bucket) (map[string]interface{}, error) {
	content := map[string]interface{}{}
	err := b.ForEach(func(k, v []byte) error {
		// ForEach gives a nil value for a nested bucket.
		if v == nil {
			if sub := b.Bucket(k); sub != nil {
				nested, err := dumpBucket(sub)
				content[jsonKey(k)] = nested
				return err
			}
		}
		content[jsonKey(k)] = jsonValue(v)
		return nil
	})
	return content, err
}

// load writes everything in one transaction: a file is either fully loaded
// or left as it was.
func load(db *bolt.DB, buckets map[string]map[string]interface{}) error {
	err := db.Update(func(tx *bolt.Tx) error {
		for name, content := range buckets {
			if err := loadBucket(tx, name, content); err != nil {
				return err
			}
		}
		return nil
	})
	if err != nil {
		return fmt.Errorf("load: %w", err)
	}
	return nil
}

// bucketMaker is what a transaction and a bucket have in common for loading.
type bucketMaker interface {
	CreateBucketIfNotExists([]byte) (*bolt.Bucket, error)
}

// loadBucket fills the bucket NAME under parent. A string is a value, an
// object with the single string member "base64" is a binary value, and any
// other object is a nested bucket.
func loadBucket(parent bucketMaker, name string, content map[string]interface{}) error {
	b, err := parent.CreateBucketIfNotExists([]byte(name))
	if err != nil {
		return fmt.Errorf("bucket %q: %w", name, err)
	}
	for key, v := range content {
		switch val := v.(type) {
		case string:
			err = b.Put([]byte(key), []byte(val))
		case map[string]interface{}:
			if encoded, ok := val["base64"].(string); ok && len(val) == 1 {
				var raw []byte
				if raw, err = base64.StdEncoding.DecodeString(encoded); err == nil {
					err = b.Put([]byte(key), raw)
				}
			} else {
				err = loadBucket(b, key, val)
			}
		default:
			err = errors.New("must be a string or an object")
		}
		if err != nil {
			return fmt.Errorf("%q in bucket %q: %w", key, name, err)
		}
	}
	return nil
}

func put(db *bolt.DB, bucket, key, value string) error {
	err := db.Update(func(tx *bolt.Tx) error {
		b, err := tx.CreateBucketIfNotExists([]byte(bucket))
		if err != nil {
			return err
		}
		return b.Put([]byte(key), []byte(value))
	})
	if err != nil {
		return fmt.Errorf("put: %w", err)
	}
	return nil
}

func benchArgs(rest []string) (n, size int, err error) {
	if len(rest) != 2 {
		return 0, 0, errors.New("usage: boltcheck bench FILE N SIZE")
	}
	if n, err = strconv.Atoi(rest[0]); err != nil || n < 1 {
		return 0, 0, fmt.Errorf("bench: N must be a positive number, not %q", rest[0])
	}
	if size, err = strconv.Atoi(rest[1]); err != nil || size < 0 {
		return 0, 0, fmt.Errorf("bench: SIZE must be a number of bytes, not %q", rest[1])
	}
	return n, size, nil
}

// bench is the workload of bench/kvstore_bench.sh: one synced commit per put,
// then a read of everything, so both engines are timed on the same work.
func bench(db *bolt.DB, n, size int, out io.Writer) error {
	val := make([]byte, size)
	for i := range val {
		val[i] = byte('a' + i%26)
	}
	start := time.Now()
	for i := 0; i < n; i++ {
		err := db.Update(func(tx *bolt.Tx) error {
			b, err := tx.CreateBucketIfNotExists([]byte("bench"))
			if err != nil {
				return err
			}
			return b.Put([]byte(fmt.Sprintf("%08d", i)), val)
		})
		if err != nil {
			return fmt.Errorf("bench put: %w", err)
		}
	}
	putTime := time.Since(start)

	start = time.Now()
	total := 0
	err := db.View(func(tx *bolt.Tx) error {
		return tx.Bucket([]byte("bench")).ForEach(func(k, v []byte) error {
			total += len(v)
			return nil
		})
	})
	if err != nil {
		return fmt.Errorf("bench read: %w", err)
	}
	fmt.Fprintf(out, "put_s=%.4f get_s=%.4f bytes=%d\n", putTime.Seconds(), time.Since(start).Seconds(), total)
	return nil
}
