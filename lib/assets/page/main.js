// The page's start, and the one module that acts when it is loaded: it finds the elements, sets up
// each part with what it needs from the others, then opens the folder named in the address and
// asks the server's settings. The parts are set up in this order because handlers of the same
// event on the same element run in the order they were registered.
import { findElements } from './dom.js';
import { restoreSort } from './list_model.js';
import { setupGrid } from './grid_view.js';
import { forgetQueuedThumbs, releaseThumb, wantThumbs } from './thumbnails.js';
import { setupFolderView, updateSortButtons } from './folder_view.js';
import { setupViewer } from './viewer.js';
import { setupNavigation, startAt } from './navigation.js';
import { setupKeys } from './keys.js';
import { changed, openPanel, queueUpDraw, setupUploadPanel, updateHint } from './upload_panel.js';
import { settingsChanged, setupSettings } from './settings.js';
import { setupUploads } from './upload_client.js';
import { setupTexts } from './texts.js';
import { setupUploadPickers } from './upload_pickers.js';
import { setupNewFolder } from './new_folder.js';
import { setupSearch } from './search.js';
import { setupSelection } from './selection.js';
import { setupChanges } from './changes.js';
import { pathFromLocation } from './paths.js';

findElements();
restoreSort();
setupGrid({ want: wantThumbs, release: releaseThumb, forgetQueued: forgetQueuedThumbs });
setupFolderView();
setupViewer();
setupNavigation();
setupKeys();
setupUploadPanel();
setupSettings({ thumbnailsOn: wantThumbs, uploadsAllowed: updateHint });
setupUploads({ changed, open: openPanel, queueDraw: queueUpDraw, updateHint });
setupTexts();
setupUploadPickers();
setupNewFolder();
setupSearch();
setupSelection();
setupChanges();

updateSortButtons();
// The first folder is drawn once the settings are in too: they say which tiles take a thumbnail,
// so its first screen asks for its pictures as it is drawn.
startAt(pathFromLocation(), settingsChanged());
