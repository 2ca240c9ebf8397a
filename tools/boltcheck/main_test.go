package main

import (
	"bytes"
	"encoding/binary"
	"encoding/json"
	"os"
	"path/filepath"
	"reflect"
	"strings"
	"testing"

	bolt "go.etcd.io/bbolt"
)

// runOK runs one command that must succeed and returns what it printed.
func runOK(t *testing.T, stdin string, args ...string) string {
	t.Helper()
	var out bytes.Buffer
	if err := run(args, strings.NewReader(stdin), &out); err != nil {
		t.Fatalf("boltcheck %v: %v", args, err)
	}
	return out.String()
}

func dumpJSON(t *testing.T, path string) map[string]interface{} {
	t.Helper()
	var got map[string]interface{}
	if err := json.Unmarshal([]byte(runOK(t, "", "dump", path)), &got); err != nil {
		t.Fatalf("dump is not JSON: %v", err)
	}
	return got
}

func parse(t *testing.T, text string) map[string]interface{} {
	t.Helper()
	var v map[string]interface{}
	if err := json.Unmarshal([]byte(text), &v); err != nil {
		t.Fatal(err)
	}
	return v
}

// What load writes, dump gives back unchanged: values, empty values, binary
// values and nested buckets, so the interop tests compare like with like.
func TestLoadThenDumpGivesTheSameBuckets(t *testing.T) {
	in := `{
	  "configs": {"a": "eins", "empty": "", "umlaut": "Größe"},
	  "raw": {"bin": {"base64": "AP8Q"}},
	  "outer": {"v": "w", "inner": {"deeper": {"big": "` + strings.Repeat("x", 9000) + `"}}},
	  "nothing": {}
	}`
	path := filepath.Join(t.TempDir(), "round.db")
	runOK(t, in, "load", path)
	if got, want := dumpJSON(t, path), parse(t, in); !reflect.DeepEqual(got, want) {
		t.Errorf("dump after load:\n got %v\nwant %v", got, want)
	}

	// The binary value is stored as its bytes, not as the base64 text.
	db, err := bolt.Open(path, 0o600, &bolt.Options{ReadOnly: true})
	if err != nil {
		t.Fatal(err)
	}
	defer db.Close()
	db.View(func(tx *bolt.Tx) error {
		if v := tx.Bucket([]byte("raw")).Get([]byte("bin")); !bytes.Equal(v, []byte{0x00, 0xff, 0x10}) {
			t.Errorf("stored bytes %x", v)
		}
		return nil
	})
}

// A key that is not UTF-8 still shows up in the dump, under a name that
// keeps its bytes.
func TestDumpNamesKeysThatAreNotText(t *testing.T) {
	path := filepath.Join(t.TempDir(), "keys.db")
	db, err := bolt.Open(path, 0o600, nil)
	if err != nil {
		t.Fatal(err)
	}
	err = db.Update(func(tx *bolt.Tx) error {
		b, err := tx.CreateBucket([]byte("b"))
		if err != nil {
			return err
		}
		return b.Put([]byte{0xff, 0xfe}, []byte("v"))
	})
	db.Close()
	if err != nil {
		t.Fatal(err)
	}
	want := map[string]interface{}{"b": map[string]interface{}{"base64://4=": "v"}}
	if got := dumpJSON(t, path); !reflect.DeepEqual(got, want) {
		t.Errorf("got %v, want %v", got, want)
	}
}

// Input load cannot take is refused as a whole: nothing of it is written.
func TestLoadRefusesBadInputAndWritesNothing(t *testing.T) {
	for _, in := range []string{
		`{"b": {"a": "fine", "n": 1}}`,
		`{"b": {"a": "fine", "x": {"base64": "not base64!"}}}`,
		`{"b": {"a": "fine", "list": ["x"]}}`,
		`{"b": "not a bucket"}`,
		`{"b": `,
	} {
		path := filepath.Join(t.TempDir(), "bad.db")
		runOK(t, `{"keep": {"k": "v"}}`, "load", path)
		if err := run([]string{"load", path}, strings.NewReader(in), &bytes.Buffer{}); err == nil {
			t.Errorf("load accepted %s", in)
		}
		want := map[string]interface{}{"keep": map[string]interface{}{"k": "v"}}
		if got := dumpJSON(t, path); !reflect.DeepEqual(got, want) {
			t.Errorf("after refusing %s the file holds %v", in, got)
		}
	}
}

func TestPutAddsToAnExistingFile(t *testing.T) {
	path := filepath.Join(t.TempDir(), "put.db")
	runOK(t, `{"configs": {"a": "1"}}`, "load", path)
	runOK(t, "", "put", path, "configs", "b", "2")
	runOK(t, "", "put", path, "logs", "x", "y")
	want := parse(t, `{"configs": {"a": "1", "b": "2"}, "logs": {"x": "y"}}`)
	if got := dumpJSON(t, path); !reflect.DeepEqual(got, want) {
		t.Errorf("got %v, want %v", got, want)
	}
}

// check must find damage, or every interop test that relies on it proves
// nothing. Emptying the freelist leaves its pages neither free nor in use.
func TestCheckPassesAGoodFileAndFailsADamagedOne(t *testing.T) {
	path := filepath.Join(t.TempDir(), "check.db")
	runOK(t, `{"b": {"a": "1"}}`, "load", path)
	for _, v := range []string{"2", "3", "4"} {
		runOK(t, "", "put", path, "b", "a", v) // each commit frees the pages it replaces
	}
	if out := runOK(t, "", "check", path); out != "ok\n" {
		t.Fatalf("check of a good file printed %q", out)
	}

	raw, err := os.ReadFile(path)
	if err != nil {
		t.Fatal(err)
	}
	le := binary.LittleEndian
	pageSize := int(le.Uint32(raw[metaPageSize:]))
	meta := raw[:pageSize]
	if other := raw[pageSize : 2*pageSize]; le.Uint64(other[metaTxid:]) > le.Uint64(meta[metaTxid:]) {
		meta = other
	}
	freelist := raw[int(le.Uint64(meta[metaFreelist:]))*pageSize:]
	const countOffset = 10 // page header: id (8 bytes), flags (2), count (2)
	if le.Uint16(freelist[countOffset:]) == 0 {
		t.Fatal("the file has no free pages to lose")
	}
	le.PutUint16(freelist[countOffset:], 0)
	if err := os.WriteFile(path, raw, 0o600); err != nil {
		t.Fatal(err)
	}

	var out bytes.Buffer
	err = run([]string{"check", path}, strings.NewReader(""), &out)
	if err == nil || !strings.Contains(out.String(), "unreachable unfreed") {
		t.Errorf("check of a damaged file: err %v, printed %q", err, out.String())
	}
}

func TestRefusesWrongArguments(t *testing.T) {
	path := filepath.Join(t.TempDir(), "args.db")
	for _, args := range [][]string{
		{},
		{"check"},
		{"frobnicate", path},
		{"put", path, "bucket", "key"},
		{"bench", path, "10"},
		{"bench", path, "ten", "100"},
		{"bench", path, "0", "100"},
		{"bench", path, "10", "-1"},
	} {
		if err := run(args, strings.NewReader(""), &bytes.Buffer{}); err == nil {
			t.Errorf("boltcheck %v succeeded", args)
		}
	}
}
