import { CATALOG_VIEW_MODE_KEY, type KeyValueStorage } from '../../lib/storage';
import type { CatalogViewActions, CatalogViewFields, SliceContext } from '../types';

export function initialCatalogViewFields(storage: KeyValueStorage): CatalogViewFields {
  return {
    searchQuery: '',
    selectedCategory: 'Compatible',
    catalogViewMode: storage.read(CATALOG_VIEW_MODE_KEY) === 'grid' ? 'grid' : 'list',
  };
}

/** What the catalogue shows: the search, the category and the stored view mode. */
export function createCatalogViewSlice({ set, deps }: SliceContext): CatalogViewFields & CatalogViewActions {
  return {
    ...initialCatalogViewFields(deps.storage),
    setSearchQuery(query) {
      set({ searchQuery: query });
    },
    setSelectedCategory(category) {
      set({ selectedCategory: category });
    },
    setCatalogViewMode(mode) {
      deps.storage.write(CATALOG_VIEW_MODE_KEY, mode);
      set({ catalogViewMode: mode });
    },
  };
}

/** What a reset of the app data puts back. */
export const catalogViewAfterReset: CatalogViewFields = {
  searchQuery: '',
  selectedCategory: 'Compatible',
  catalogViewMode: 'list',
};
