import { createRoot } from 'react-dom/client';
import './theme/index.css';
import { initAnalytics } from './analytics';
import { App } from './app/App';

initAnalytics();
document.documentElement.classList.add('dark');
const mount = document.getElementById('root');
if (mount) createRoot(mount).render(<App />);
