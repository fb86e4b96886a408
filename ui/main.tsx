import { createRoot } from 'react-dom/client';
import './theme/index.css';
import { initAnalytics } from './analytics';
import { App } from './app/App';
import { beginStartupLoad } from './app/progressEvents';
import { startupTheme } from './app/theme';

initAnalytics();
// The class marks the dark theme; before the start-up snapshot the stored
// theme the desktop window handed over decides (dark without one).
document.documentElement.classList.toggle('dark', startupTheme() !== 'light');
const mount = document.getElementById('root');
if (mount) {
  beginStartupLoad();
  createRoot(mount).render(<App />);
}
