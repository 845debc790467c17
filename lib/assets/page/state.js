// What the page knows of the open folder and of the server, shared by the modules that show it.
// Entries are plain objects made by prepare() (list_model.js); `shown` is the filtered and sorted
// subset on screen, in order.
export const folder = {
  cur: [],          // the open folder, as segments
  entries: [],      // its entries, in name order
  loaded: false,
  partial: false,   // the first entries are shown while the rest of a big folder comes
  expected: 0,      // how many entries the server said are coming
  toCome: 0,        // rows not here yet that the list keeps room for (while partial)
  rowSegs: [],      // the folder the rows' links point into
  rowPrefix: '',    // the same, percent-encoded and ending with "/" (empty for the shared folder)
  rowKey: '',       // the key of its files' download addresses ('' when the share has no login)
  zipKey: '',       // the key of its ZIP's address
  shown: [],
  windowed: false,  // only the rows on screen (and a few around them) are drawn
  gridOn: false,
  drawnFrom: 0,     // the items drawn now: [drawnFrom, drawnTo)
  drawnTo: 0,
  picked: new Set(),  // names of the entries chosen in select mode
};

export const server = {
  uploadsAllowed: false,
  changesAllowed: false,    // renaming, moving and deleting from the browser
  trashName: 'trash',       // where deleted entries go: 'Recycle Bin' (Windows) or 'trash'

  thumbsOn: false,          // it makes thumbnails
  thumbTypes: new Set(),    // of files with these name endings (lower case)
};
