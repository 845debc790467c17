// The page's start: every part registers its own handlers when it is loaded; this opens the
// folder named in the address and asks the server's settings.
import './keys.js';
import './upload_pickers.js';
import './new_folder.js';
import './search.js';
import './selection.js';
import './texts.js';
import { updateSortButtons } from './folder_view.js';
import { startAt } from './navigation.js';
import { pathFromLocation } from './paths.js';
import { settingsChanged } from './settings.js';

updateSortButtons();
// The first folder is drawn once the settings are in too: they say which tiles take a thumbnail,
// so its first screen asks for its pictures as it is drawn.
startAt(pathFromLocation(), settingsChanged());
